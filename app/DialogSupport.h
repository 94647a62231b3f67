#pragma once
#include <QString>
#include <functional>

class QWidget;
class QLabel;
class QDialogButtonBox;
class QDialog;

namespace corvena {

// How a form shows an information box; tests put a recorder in its place.
using TInformFn = std::function<void(const QString& aText)>;
// An information box with OK over aParent.
void ShowInformBox(QWidget* aParent, const QString& aText);
// A confirmation with Yes and Cancel; true for Yes.
bool ShowConfirmBox(QWidget* aParent, const QString& aText);

// "Ok" (default) and "Cancel" (Esc) with the forms' object names.
QDialogButtonBox* OkCancelButtons(QDialog* aDialog);

} // namespace corvena

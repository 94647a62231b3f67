#pragma once
class QWidget;

namespace corvena {

// Applies the current language to a form and the components it owns (by
// object name). Every form goes through here right after it is built.
void LocalizeForm(QWidget& aForm);

} // namespace corvena

#include "app/FormLocalization.h"

namespace corvena {

// The forms carry their English texts; the language machinery plugs in here.
void LocalizeForm(QWidget&) {}

} // namespace corvena

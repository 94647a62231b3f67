#pragma once
#include <QIcon>

namespace corvena {

// The program's pictures, drawn as simple vector shapes so that they stay
// sharp at any scale and need no image files.
enum class TAppIcon { Update, Back, Mail, Print, FingerElectrode, Cable, Save, Close, Program };

QIcon AppIcon(TAppIcon aKind);

} // namespace corvena

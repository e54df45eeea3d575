#pragma once
// The program's icon: the one 32 x 32, 16-colour icon file both faces carry.

#include <QIcon>
#include <QImage>

namespace fanbench::monitor {

QImage appIconImage();
QIcon appIcon();

}  // namespace fanbench::monitor

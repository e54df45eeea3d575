#include "monitor/qt/app_icon.h"

#include <QPixmap>

namespace fanbench::monitor {

QImage appIconImage() {
    // monitor/rotalyx.ico, compiled in as a Qt resource; read by Qt's own ICO reader.
    return QImage(QStringLiteral(":/rotalyx.ico"));
}

QIcon appIcon() {
    return QIcon(QPixmap::fromImage(appIconImage()));
}

}  // namespace fanbench::monitor

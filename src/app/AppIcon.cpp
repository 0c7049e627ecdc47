/*
 * Builds the application icon from those of seven sizes present as PNG resources; absent ones are
 * skipped.
 */
#include "app/AppIcon.h"

#include <QFile>

namespace tarnwick {

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/icons/tarnwick-updater-%1.png").arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

}  // namespace tarnwick

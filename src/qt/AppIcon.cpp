#include "qt/AppIcon.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>

namespace tarnwick {

QIcon AppIcon() {
    // The window icon (X11 takes the sizes up to 128 px) and the About box's picture need no more
    // than these. Each is read as PNG by name: a reader left to find the format itself would load
    // every image format plugin there is to ask them, which costs the start time and memory.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        const QString path = QStringLiteral(":/icons/tarnwick-updater-%1.png").arg(size);
        if (!QFile::exists(path)) continue;
        QImageReader reader(path, "PNG");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace tarnwick

#include "ui/picture_provider.hpp"

#include <QImageReader>
#include <QUrl>

namespace nabri {

PictureProvider::PictureProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading) {}

QImage PictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImageReader reader(QUrl::fromPercentEncoding(id.toUtf8()));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    } else if (requestedSize.isValid() &&
               (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size != nullptr) *size = image.size();
    return image;
}

}  // namespace nabri

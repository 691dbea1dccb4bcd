#pragma once

#include <QQuickImageProvider>

namespace nabri {

// Serves "image://picture/<percent-encoded path>". Decoding happens on Qt's
// image-loading thread; a missing or undecodable file yields a transparent
// pixel, so the area stays empty and nothing is printed.
class PictureProvider : public QQuickImageProvider {
public:
    PictureProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace nabri

#include "ui/picture.h"

#include <QAccessibleWidget>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <QtMath>

namespace {

// "a/b.png" with "@2x" before the suffix: "a/b@2x.png".
QString twinPath(const QString &path, int factor)
{
    if (factor == 1)
        return path;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString twin = QStringLiteral("@%1x").arg(factor);
    if (dot <= slash)
        return path + twin;
    return path.left(dot) + twin + path.mid(dot);
}

// Assistive technology sees an image with the words painted into it as name and description,
// not an anonymous frame.
QAccessibleInterface *accessiblePicture(const QString &className, QObject *object)
{
    if (className == QLatin1String("Picture") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

} // namespace

Picture::Picture(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessiblePicture);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
}

Picture::~Picture() = default;

QString Picture::source() const
{
    return m_source;
}

void Picture::setSource(const QString &path)
{
    if (path == m_source)
        return;
    m_source = path;
    cache = QPixmap();
    update();
}

QImage Picture::scaledImage(const QString &path, const QSize &size, qreal ratio)
{
    const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
    if (path.isEmpty() || pixels.isEmpty())
        return QImage();
    // A twin drawn for exactly this scale is shown as it is. Otherwise the largest one is
    // scaled down: averaged over more pixels, it comes closest to a picture drawn at the scale
    // itself. Past the largest, it is scaled up, which blurs a little but never steps.
    // Only the one twin that is shown is decoded: at 1x the @3x twin alone has nine times the
    // pixels, and decoding it just to drop it raised the peak memory of a whole installation.
    QStringList twins;
    for (int factor = 3; factor >= 1; --factor) {
        const QString candidate = twinPath(path, factor);
        if (QFileInfo::exists(candidate))
            twins << candidate;
    }
    QImage image;
    for (auto twin = twins.crbegin(); twin != twins.crend() && image.isNull(); ++twin) {
        QImageReader reader(*twin);
        if (reader.size() == pixels)
            image = reader.read();
    }
    for (const QString &twin : qAsConst(twins)) {
        if (!image.isNull())
            break;
        image = QImageReader(twin).read();
    }
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

void Picture::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const QRect area = contentsRect();
    const qreal ratio = devicePixelRatioF();
    if (cache.isNull() || cacheSize != area.size() || !qFuzzyCompare(cacheRatio, ratio)) {
        cache = QPixmap::fromImage(scaledImage(m_source, area.size(), ratio));
        cacheSize = area.size();
        cacheRatio = ratio;
    }
    if (cache.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(area.topLeft(), cache);
}

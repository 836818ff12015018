#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>

/// A picture of the style pack, drawn over the frame's contents at the exact device pixel ratio
/// of its screen. The style sheet still chooses the picture (qproperty-source); the frame only
/// draws it, from the largest of "name.png", "name@2x.png" and "name@3x.png" that is needed,
/// scaled smoothly. A style sheet image is drawn from the next whole-number twin and resampled
/// pixel by pixel, which leaves stair steps at 1.25, 1.5 or 1.75. Owned by its parent; GUI
/// thread only.
class Picture final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Picture)
    Q_PROPERTY(QString source READ source WRITE setSource)
public:
    explicit Picture(QWidget *parent = nullptr);
    ~Picture() override;

    QString source() const;
    void setSource(const QString &path);

    // The picture at path as it is drawn into size logical pixels at ratio device pixels per
    // logical pixel; a null image when no file of that name can be read.
    static QImage scaledImage(const QString &path, const QSize &size, qreal ratio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_source;
    QPixmap cache;
    QSize cacheSize;
    qreal cacheRatio = 0;
};

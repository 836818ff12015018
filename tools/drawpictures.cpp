// Draws the pictures of the style pack: the start page backgrounds, the carousel slides in
// English and Chinese, the window shadow, the button glyphs, the check box and status icons
// and the application icon. Every picture is drawn at 1x and, as name@2x.png, at 2x, so that
// the style sheets stay sharp on scaled displays, and as name@3x.png at 3x, from which the
// pages' pictures are scaled down smoothly to whatever scale lies between.
//
//   drawpictures <output dir>                 (the style pack's "style" folder)
//   drawpictures --ratio <r> <output dir>     each picture once, at exactly r device pixels
//                                             per pixel, under its plain name: the reference
//                                             the tests compare the pictures on screen with
//
// The words are drawn with Noto Sans CJK, which covers both languages with one design.

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QtMath>
#include <cmath>
#include <functional>

namespace {

const QColor accent(0x2b, 0x6b, 0xff);
const QColor accentDeep(0x1f, 0x4f, 0xd8);
const QColor accentSoft(0xe9, 0xf0, 0xff);
const QColor ink(0x1f, 0x23, 0x29);
const QColor inkSoft(0x5f, 0x66, 0x72);
const QColor success(0x1f, 0xb3, 0x6b);
const QColor failure(0xf0, 0x4a, 0x4a);
const QColor warning(0xff, 0x9f, 0x1a);
// Shared by the clip in backdrop() and the card shape in drawShadow(); the two must agree or the
// backgrounds would not fit the window's corners.
const int cornerRadius = 8;

// Absolute path, set by main() before the first picture is drawn.
QString outputDir;
// main() replaces the whole list with one value when --ratio is given.
QList<qreal> ratios = { 1, 2, 3 };
// Leaves the @2x style suffix off the names in draw() and makes main() skip the pictures of fixed
// size.
bool exactRatio = false;

using Painter = std::function<void(QPainter &)>;

// Draws one picture at each ratio in logical units of width x height.
void draw(const QString &name, int width, int height, const Painter &paint)
{
    // qAsConst keeps the loop from detaching the shared list.
    for (qreal ratio : qAsConst(ratios)) {
        // Rounded to whole pixels: 500 x 284 at 1.25 gives 625 x 355, and a width of 16 at 1.3
        // gives 21 rather than 20.8. The painter below still scales by the exact ratio.
        QImage image(
            qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before anything translucent
        // is painted on it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(
            QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // From here on the paint function works in logical units and needs no knowledge of the
        // ratio.
        painter.scale(ratio, ratio);
        paint(painter);
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString suffix
            = exactRatio || ratio == 1 ? QString() : QStringLiteral("@%1x").arg(ratio);
        image.save(outputDir + QLatin1Char('/') + name + suffix + QStringLiteral(".png"));
    }
}

// The size is in logical pixels and grows with the painter's scale. Without hinting the letters
// keep the same proportions at every ratio, so line widths match between the 1x and the larger
// pictures.
QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A rectangle whose top corners follow the window's rounded background.
QPainterPath topRoundedRect(const QRectF &r, qreal radius)
{
    // Runs from the bottom left up and around to the bottom right. Each top corner is a quadratic
    // curve with the corner itself as control point; the bottom corners stay square.
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

void backdrop(QPainter &p, const QRectF &r, qreal hue)
{
    QLinearGradient gradient(r.topLeft(), r.bottomRight());
    gradient.setColorAt(0.0, QColor::fromHslF(hue, 0.90, 0.95));
    gradient.setColorAt(1.0, QColor::fromHslF(hue + 0.04, 0.85, 0.985));
    // The clip, pen and brush set below are undone by the restore at the end, so the caller can
    // draw outside the rounded shape again.
    p.save();
    p.setClipPath(topRoundedRect(r, cornerRadius));
    p.fillRect(r, gradient);
    // Soft rings give depth without stealing attention from the words.
    p.setPen(Qt::NoPen);
    // The same hue as the ground but darker, at 0.6 lightness against 0.95, so that the faint
    // rings show on it.
    const QColor tint = QColor::fromHslF(hue, 0.9, 0.6);
    // Centre, radius and strength of each ring. The circles reach beyond the rectangle, and the
    // clip cuts them at its edge.
    for (const auto &[center, radius, alpha] :
        { std::tuple<QPointF, qreal, qreal> { { r.right() - 60, r.top() + 40 }, 150, 0.10 },
            std::tuple<QPointF, qreal, qreal> { { r.right() - 150, r.bottom() + 10 }, 110, 0.08 },
            std::tuple<QPointF, qreal, qreal> { { r.left() - 30, r.bottom() - 10 }, 90, 0.06 } }) {
        // Fades from the given strength at the centre to nothing at the radius, so the ellipse
        // drawn with it has no visible rim.
        QRadialGradient glow(center, radius);
        QColor c = tint;
        c.setAlphaF(alpha);
        glow.setColorAt(0.0, c);
        c.setAlphaF(0.0);
        glow.setColorAt(1.0, c);
        p.setBrush(glow);
        p.drawEllipse(center, radius, radius);
    }
    p.restore();
}

// Lays the words out from the top of the area: the title in the first 44 units, the subtitle from
// 50 to 98, and the stroke 14 above. The area's height is not used. Pen, brush and font stay
// changed for the caller.
void headline(
    QPainter &p, const QRectF &area, const QString &title, const QString &subtitle, bool chinese)
{
    p.setPen(ink);
    // Long titles shrink until they fit beside the picture.
    int size = chinese ? 30 : 28;
    // Tries one pixel less at a time and stops at 18 even if the title is still too wide. The
    // width is measured in logical units, apart from the painter's scale, so each ratio arrives at
    // the same size.
    while (
        size > 18 && QFontMetricsF(font(size, QFont::Bold)).horizontalAdvance(title) > area.width())
        --size;
    p.setFont(font(size, QFont::Bold));
    const QRectF titleRect(area.left(), area.top(), area.width(), 44);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(inkSoft);
    p.setFont(font(14, QFont::Normal));
    p.drawText(QRectF(area.left(), area.top() + 50, area.width(), 48),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle);
    // A short accent stroke under the words ties the pictures together.
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // With the area's top at 62, as on the start page, the stroke covers y 48 to 52.
    p.drawRoundedRect(QRectF(area.left(), area.top() - 14, 28, 4), 2, 2);
}

// Draws a filled rounded rectangle over its own soft shadow. The painter's state is restored, so
// callers must set their pen and brush again afterwards.
void card(QPainter &p, const QRectF &r, const QColor &color, qreal radius = 12)
{
    p.save();
    p.setPen(Qt::NoPen);
    QColor shade(20, 40, 90, 28);
    // Six layers, each one unit larger and fainter than the last, with alpha falling from 10 to 5.
    // They add up where they overlap, which makes the shadow darkest at the card. The offsets push
    // it down: layer 5 reaches 5 units out at the sides, 1 above and 11 below.
    for (int i = 0; i < 6; ++i) {
        shade.setAlpha(10 - i);
        p.setBrush(shade);
        p.drawRoundedRect(r.adjusted(-i, -i + 4, i, i + 6), radius + i, radius + i);
    }
    // Painted last, to cover the part of the shadow that lies under the card.
    p.setBrush(color);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

// The package box with an arrow: what an installer does, without naming any product.
void packageArt(QPainter &p, const QPointF &c, qreal s)
{
    // All lengths are multiplied by s, so the drawing scales around c. The card reaches 44 units
    // above c and 52 below.
    card(p, QRectF(c.x() - 60 * s, c.y() - 44 * s, 120 * s, 96 * s), Qt::white, 16 * s);
    // The gradient's ends are in the picture's coordinates and have to move with c.
    QLinearGradient g(c + QPointF(-30 * s, -30 * s), c + QPointF(30 * s, 30 * s));
    g.setColorAt(0, accent.lighter(115));
    g.setColorAt(1, accentDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(c.x() - 34 * s, c.y() - 26 * s, 68 * s, 60 * s), 12 * s, 12 * s);
    QPen pen(Qt::white, 6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The shaft ends at 14 and the arrow head's tip lies at 15, so the round caps merge; the line
    // at 24 is the base the arrow points to.
    p.drawLine(c + QPointF(0, -14 * s), c + QPointF(0, 14 * s));
    p.drawPolyline(QPolygonF(
        { c + QPointF(-12 * s, 3 * s), c + QPointF(0, 15 * s), c + QPointF(12 * s, 3 * s) }));
    p.drawLine(c + QPointF(-16 * s, 24 * s), c + QPointF(16 * s, 24 * s));
}

void speedArt(QPainter &p, const QPointF &c)
{
    // A radius of half the side turns the card into a circle.
    card(p, QRectF(c.x() - 58, c.y() - 58, 116, 116), Qt::white, 58);
    p.setPen(QPen(accentSoft, 10, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The track
    // starts at 200 degrees, at the lower left, and runs 220 degrees clockwise over the top.
    p.drawArc(QRectF(c.x() - 40, c.y() - 40, 80, 80), 200 * 16, -220 * 16);
    p.setPen(QPen(accent, 10, Qt::SolidLine, Qt::RoundCap));
    // Same start and direction, but 150 of the 220 degrees, so the gauge looks about two thirds
    // full.
    p.drawArc(QRectF(c.x() - 40, c.y() - 40, 80, 80), 200 * 16, -150 * 16);
    QPainterPath bolt;
    bolt.moveTo(c + QPointF(4, -26));
    bolt.lineTo(c + QPointF(-14, 4));
    bolt.lineTo(c + QPointF(-1, 4));
    bolt.lineTo(c + QPointF(-5, 26));
    bolt.lineTo(c + QPointF(14, -6));
    bolt.lineTo(c + QPointF(1, -6));
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(warning);
    p.drawPath(bolt);
}

void designArt(QPainter &p, const QPointF &c)
{
    card(p, QRectF(c.x() - 74, c.y() - 50, 104, 76), Qt::white, 12);
    // Drawn second to overlap the first card, 44 units to the right and 30 down.
    card(p, QRectF(c.x() - 30, c.y() - 20, 104, 76), Qt::white, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(accentSoft);
    // The first card's two bars stay clear of the second card: this one ends at y -30, above its
    // top at -20, and the next ends at x -32, left of its edge at -30.
    p.drawRoundedRect(QRectF(c.x() - 62, c.y() - 38, 44, 8), 4, 4);
    p.drawRoundedRect(QRectF(c.x() - 62, c.y() - 24, 30, 8), 4, 4);
    p.setBrush(accent);
    p.drawEllipse(QRectF(c.x() - 18, c.y() - 6, 26, 26));
    p.setBrush(success);
    p.drawRoundedRect(QRectF(c.x() + 16, c.y() - 2, 46, 8), 4, 4);
    p.setBrush(accentSoft);
    p.drawRoundedRect(QRectF(c.x() + 16, c.y() + 12, 34, 8), 4, 4);
    p.drawRoundedRect(QRectF(c.x() - 18, c.y() + 30, 80, 8), 4, 4);
}

void updateArt(QPainter &p, const QPointF &c)
{
    card(p, QRectF(c.x() - 58, c.y() - 58, 116, 116), Qt::white, 58);
    QPen pen(accent, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QRectF ring(c.x() - 32, c.y() - 32, 64, 64);
    // The arcs run from 20 to 170 and from 200 to 350 degrees, which leaves two gaps of 30 degrees
    // for the arrow heads.
    p.drawArc(ring, 20 * 16, 150 * 16);
    p.drawArc(ring, 200 * 16, 150 * 16);
    p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    // Arrow heads where the two arcs end, pointing on along the circle.
    for (qreal degrees : { 170.0, 350.0 }) {
        const qreal a = qDegreesToRadians(degrees);
        // The sine is negated because y grows downwards in the painter while Qt's arc angles run
        // anticlockwise.
        const QPointF radial(std::cos(a), -std::sin(a));
        // The direction of growing angle, at right angles to radial. At 170 degrees it points left
        // and down, the way the arc was going.
        const QPointF along(-std::sin(a), -std::cos(a));
        const QPointF end = c + radial * 32;
        // The base is 20 wide across a stroke of 9, and the tip lies 12 further on, about 20
        // degrees along the ring, so it stays within the gap.
        p.drawPolygon(QPolygonF({ end + along * 12, end + radial * 10, end - radial * 10 }));
    }
    p.setBrush(success);
    // A small badge over the upper right of the card; the white tick below is placed around the
    // same centre.
    p.drawEllipse(c + QPointF(30, -36), 12, 12);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({ c + QPointF(24, -36), c + QPointF(29, -31), c + QPointF(36, -41) }));
}

// One carousel picture in both languages. Index 0 of the texts is English and 1 is Chinese, in the
// order of the languages array in drawPages(). The art function receives the point to centre its
// drawing on.
struct Slide
{
    QString name;
    QString title[2];
    QString subtitle[2];
    qreal hue;
    std::function<void(QPainter &, const QPointF &)> art;
};

void drawPages()
{
    const char *languages[] = { "en", "zh" };
    // The start page: 500 x 284 inside the shadow margin; the words and the picture stay in
    // the upper part, the install button and the agreement row sit on white below.
    for (int lang = 0; lang < 2; ++lang) {
        const bool chinese = lang == 1;
        // Gives startup_bg_en and startup_bg_zh, to which draw() adds the suffix and the
        // extension.
        draw(QStringLiteral("images/installer/startup_bg_%1").arg(QLatin1String(languages[lang])),
            500, 284, [chinese](QPainter &p) {
                // The part below 188 is not painted and stays transparent.
                const QRectF band(0, 0, 500, 188);
                backdrop(p, band, 0.62);
                headline(p, QRectF(40, 62, 260, 110),
                    chinese ? QStringLiteral("欢迎安装") : QStringLiteral("Welcome"),
                    chinese ? QStringLiteral("只需一步，即可开始使用")
                            : QStringLiteral("One click and you are ready to go"),
                    chinese);
                packageArt(p, QPointF(380, 104), 1.0);
            });
    }

    const QList<Slide> slides = {
        { QStringLiteral("p1"), { QStringLiteral("Fast setup"), QStringLiteral("快速安装") },
            { QStringLiteral("Ready in just a few moments"), QStringLiteral("只需片刻即可完成") },
            0.62, speedArt },
        { QStringLiteral("p2"),
            { QStringLiteral("Thoughtfully designed"), QStringLiteral("精心设计") },
            { QStringLiteral("Simple and clear from the first start"),
                QStringLiteral("简洁清晰，上手即用") },
            0.58, designArt },
        { QStringLiteral("p3"), { QStringLiteral("Always up to date"), QStringLiteral("持续更新") },
            { QStringLiteral("Every release brings improvements"),
                QStringLiteral("每个版本都带来新的改进") },
            0.66, updateArt },
    };
    // Three slides in two languages make six names, p1_en to p3_zh, each drawn at every ratio.
    for (const Slide &slide : slides) {
        for (int lang = 0; lang < 2; ++lang) {
            draw(QStringLiteral("images/installer/%1_%2")
                     .arg(slide.name, QLatin1String(languages[lang])),
                500, 220, [&slide, lang](QPainter &p) {
                    // draw() calls this function before it returns, so the slide can be captured
                    // by reference.
                    backdrop(p, QRectF(0, 0, 500, 220), slide.hue);
                    headline(p, QRectF(40, 76, 270, 110), slide.title[lang], slide.subtitle[lang],
                        lang == 1);
                    slide.art(p, QPointF(382, 116));
                });
        }
    }
}

// The soft shadow around the window and the dialogs: a 12 pixel margin sliced by the style
// sheet's border-image (24 pixel slices hold the margin and the rounded corner). Where no
// compositor blends the margin with the desktop, the same shadow lies on an opaque ground
// ("shadow_opaque.png"), which reads as a quiet frame instead of a black one.
void drawShadow(bool opaque)
{
    // With 24 pixel slices on both sides, 64 leaves 16 pixels in the middle to stretch. The
    // picture has this one size and does not go through draw().
    const int size = 64;
    const int margin = 12;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? QColor(0xe4, 0xe7, 0xec) : QColor(Qt::transparent));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The window's own area, 40 x 40, with the margin around it.
    const QRectF inner(margin, margin, size - 2 * margin, size - 2 * margin);
    // Stacked translucent outlines approximate a gaussian fall-off, a little heavier below.
    for (int i = margin; i >= 1; --i) {
        const qreal t = 1.0 - qreal(i) / margin;
        // t is 0 for the outermost outline and 11/12 for the innermost, so the alpha climbs from 3
        // to 10, slowly at first.
        p.setBrush(QColor(16, 24, 48, int(3 + 9 * t * t)));
        // Shifted down by 2: the largest spans y 2 to 66, and the picture's edge cuts off the last
        // two rows.
        p.drawRoundedRect(inner.adjusted(-i, -i + 2, i, i + 2), cornerRadius + i, cornerRadius + i);
    }
    if (opaque) {
        // The card's own corners are rounded: what shows there is the card's white.
        p.setBrush(Qt::white);
    } else {
        // Clear mode erases what the shape covers, so the shadow does not show through a
        // translucent window area. The brush colour has no effect, but there must be a brush for
        // the shape to be filled.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
    }
    p.drawRoundedRect(inner, cornerRadius, cornerRadius);
    p.end();
    image.save(outputDir
        + (opaque ? QStringLiteral("/images/shadow_opaque.png")
                  : QStringLiteral("/images/shadow.png")));
}

// Moves the origin to the middle of a 32 x 28 picture, so the shapes are given in coordinates
// around zero. The brush is off: closed shapes come out as outlines.
void glyph(const QString &name, const QColor &color, const std::function<void(QPainter &)> &shape)
{
    draw(name, 32, 28, [&color, &shape](QPainter &p) {
        p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.translate(16, 14);
        shape(p);
    });
}

void drawGlyphs()
{
    // The 0.5 puts the line on the middle of a pixel row at 1x, which keeps it crisp.
    const auto minimize = [](QPainter &p) { p.drawLine(QPointF(-5.5, 0.5), QPointF(5.5, 0.5)); };
    const auto maximize = [](QPainter &p) { p.drawRect(QRectF(-5, -5, 10, 10)); };
    const auto restore = [](QPainter &p) {
        p.drawRect(QRectF(-5, -3, 8, 8));
        // The window behind: just its top and right edges, as the front one hides the rest.
        p.drawPolyline(QPolygonF({ QPointF(-3, -5), QPointF(5, -5), QPointF(5, 3) }));
    };
    const auto close = [](QPainter &p) {
        p.drawLine(QPointF(-5, -5), QPointF(5, 5));
        p.drawLine(QPointF(-5, 5), QPointF(5, -5));
    };
    glyph(QStringLiteral("images/minimize"), inkSoft, minimize);
    glyph(QStringLiteral("images/maximize"), inkSoft, maximize);
    glyph(QStringLiteral("images/restore"), inkSoft, restore);
    glyph(QStringLiteral("images/close"), inkSoft, close);
    // Same cross as above, in white for a coloured ground.
    glyph(QStringLiteral("images/close_hover"), Qt::white, close);
    glyph(QStringLiteral("images/close_disabled"), QColor(0xc5, 0xc9, 0xd0), close);
}

void drawIndicators()
{
    // One state of the check box; the name completes the file name, as in
    // images/checkbox_checked_hover.
    struct Box
    {
        const char *name;
        QColor border;
        QColor fill;
        bool check;
    };
    const Box boxes[] = {
        { "unchecked", QColor(0xb8, 0xbe, 0xc8), Qt::white, false },
        { "unchecked_hover", accent, Qt::white, false },
        { "unchecked_disabled", QColor(0xdc, 0xdf, 0xe6), QColor(0xf2, 0xf3, 0xf5), false },
        { "checked", accent, accent, true },
        { "checked_hover", accent.lighter(112), accent.lighter(112), true },
        { "checked_disabled", QColor(0xb8, 0xcc, 0xff), QColor(0xb8, 0xcc, 0xff), true },
    };
    for (const Box &box : boxes) {
        draw(QStringLiteral("images/checkbox_%1").arg(QLatin1String(box.name)), 16, 16,
            [&box](QPainter &p) {
                p.setPen(QPen(box.border, 1));
                p.setBrush(box.fill);
                // Set in by half the pen's width, so the 1 unit border fills the outer row of
                // pixels, from 0 to 1, instead of being cut in half by the picture's edge.
                p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
                if (box.check) {
                    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPolyline(
                        QPolygonF({ QPointF(4.2, 8.2), QPointF(7, 11), QPointF(12, 5.2) }));
                }
            });
    }
}

// Draws a faint halo, a solid disc and a white mark on top. The mark function is called with the
// origin at the centre and gets half the size as r, so its shape can be given in fractions of r.
// At size 40, r is 20, the disc's radius 14.4 and the stroke about 2.9 wide.
void statusIcon(const QString &name, int size, const QColor &color,
    const std::function<void(QPainter &, qreal)> &mark)
{
    draw(name, size, size, [size, &color, &mark](QPainter &p) {
        const qreal r = size / 2.0;
        p.setPen(Qt::NoPen);
        QColor halo = color;
        halo.setAlphaF(0.16);
        p.setBrush(halo);
        p.drawEllipse(QPointF(r, r), r, r);
        p.setBrush(color);
        p.drawEllipse(QPointF(r, r), r * 0.72, r * 0.72);
        p.setPen(QPen(Qt::white, size / 14.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.translate(r, r);
        mark(p, r);
    });
}

void drawStatusIcons()
{
    statusIcon(QStringLiteral("images/success"), 40, success, [](QPainter &p, qreal r) {
        p.drawPolyline(QPolygonF({ QPointF(-0.32 * r, 0.02 * r), QPointF(-0.08 * r, 0.26 * r),
            QPointF(0.34 * r, -0.2 * r) }));
    });
    statusIcon(QStringLiteral("images/fail"), 40, failure, [](QPainter &p, qreal r) {
        p.drawLine(QPointF(-0.24 * r, -0.24 * r), QPointF(0.24 * r, 0.24 * r));
        p.drawLine(QPointF(-0.24 * r, 0.24 * r), QPointF(0.24 * r, -0.24 * r));
    });
    statusIcon(QStringLiteral("images/prompt"), 36, warning, [](QPainter &p, qreal r) {
        p.drawLine(QPointF(0, -0.3 * r), QPointF(0, 0.08 * r));
        // A point drawn with a round cap becomes a dot as wide as the stroke, here the foot of the
        // exclamation mark.
        p.drawPoint(QPointF(0, 0.3 * r));
    });
}

// Draws each size from the shapes instead of scaling one picture down. The coordinates are laid
// out on a 256 grid and multiplied by s; at size 16, s is 1/16 and the margin of 8 becomes half a
// pixel.
void drawApplicationIcon()
{
    for (int size : { 16, 24, 32, 48, 64, 128, 256 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size / 256.0;
        QLinearGradient g(0, 0, size, size);
        g.setColorAt(0, accent.lighter(118));
        g.setColorAt(1, accentDeep);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(8 * s, 8 * s, 240 * s, 240 * s), 56 * s, 56 * s);
        // The lower limit matters at size 16, where 22 * s would be 1.375; from 24 up the scaled
        // width is larger.
        p.setPen(QPen(Qt::white, qMax(1.5, 22 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(128 * s, 60 * s), QPointF(128 * s, 150 * s));
        p.drawPolyline(QPolygonF(
            { QPointF(88 * s, 112 * s), QPointF(128 * s, 152 * s), QPointF(168 * s, 112 * s) }));
        p.drawLine(QPointF(76 * s, 192 * s), QPointF(180 * s, 192 * s));
        p.end();
        image.save(outputDir + QStringLiteral("/icon/installer-%1.png").arg(size));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before fonts are measured or text is painted.
    QGuiApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    // With any other number of arguments, --ratio falls through to the usage message below.
    if (args.size() == 3 && args.at(0) == QLatin1String("--ratio")) {
        bool ok = false;
        const qreal ratio = args.at(1).toDouble(&ok);
        // Zero or a negative ratio would give an image without pixels.
        if (!ok || ratio <= 0) {
            QTextStream(stderr) << "drawpictures: not a ratio: " << args.at(1) << '\n';
            return 2;
        }
        ratios = { ratio };
        exactRatio = true;
        // Leaves the output directory alone in the list, so both forms pass the same check.
        args = args.mid(2);
    }
    if (args.size() != 1) {
        QTextStream(stderr) << "usage: drawpictures [--ratio <r>] <output dir>\n";
        return 2;
    }
    outputDir = QDir(args.at(0)).absolutePath();
    // QImage::save() does not create folders. Making images/installer also makes images, where the
    // glyphs, icons and shadows go.
    for (const char *sub : { "images/installer", "icon" })
        QDir(outputDir).mkpath(QLatin1String(sub));
    drawPages();
    drawGlyphs();
    drawIndicators();
    drawStatusIcons();
    // The shadows and the application icon have fixed pixel sizes that do not depend on the ratio.
    if (!exactRatio) {
        drawShadow(false);
        drawShadow(true);
        drawApplicationIcon();
    }
    return 0;
}

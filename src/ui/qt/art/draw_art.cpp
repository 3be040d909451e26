// Draws the front end's pictures: the window and tray icon in three sizes, the banner with the
// display name, and the two list arrows. The PNG files it writes are kept in the repository;
// run it again after changing a drawing:
//
//   cmake --build build --target tapvane_draw_art
//   QT_QPA_PLATFORM=offscreen build/src/ui/qt/tapvane_draw_art src/ui/qt/art
//
// The build also draws the icon for the desktop's icon theme, in the folder layout of a theme
// (OUTPUT-FOLDER/<size>x<size>/apps/NAME.png):
//
//   tapvane_draw_art --theme-icons OUTPUT-FOLDER NAME SIZE...

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kDeep(0x1d, 0x3f, 0x7a);
const QColor kSea(0x1f, 0x8a, 0x9c);
const QColor kGlow(0xff, 0xc8, 0x4a);

QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The mouse pointer of the icon, its tip at the origin, `s` pixels tall.
QPainterPath pointerPath(qreal s) {
    const qreal u = s / 16.0;
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(0, 13 * u);
    p.lineTo(3.4 * u, 10.2 * u);
    p.lineTo(5.8 * u, 15.4 * u);
    p.lineTo(8.0 * u, 14.4 * u);
    p.lineTo(5.7 * u, 9.4 * u);
    p.lineTo(10.0 * u, 9.4 * u);
    p.closeSubpath();
    return p;
}

// A rounded square in the program's blues, a white pointer and the rings of a click at its tip.
QImage icon(int size) {
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF body(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient g(body.topLeft(), body.bottomRight());
    g.setColorAt(0, kSea);
    g.setColorAt(1, kDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(body, s * 0.2, s * 0.2);

    const QPointF tip(s * 0.36, s * 0.30);
    // Click rings around the tip; at 16 pixels a single ring reads better.
    p.setBrush(Qt::NoBrush);
    QPen ring(kGlow, qMax(1.0, s * 0.045));
    p.setPen(ring);
    p.drawEllipse(tip, s * 0.13, s * 0.13);
    if (size >= 32) {
        ring.setColor(QColor(kGlow.red(), kGlow.green(), kGlow.blue(), 150));
        p.setPen(ring);
        p.drawEllipse(tip, s * 0.22, s * 0.22);
    }

    p.translate(tip);
    const QPainterPath arrow = pointerPath(s * 0.58);
    p.setPen(QPen(kDeep, qMax(1.0, s * 0.03), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return image;
}

// The strip along the top of the main window and the start-up hint: the name on the left, room
// for the window's white labels on the right.
QImage banner(int w, int h) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, kDeep);
    g.setColorAt(0.55, QColor(0x1f, 0x5f, 0x8e));
    g.setColorAt(1, kSea);
    p.fillRect(image.rect(), g);
    // A soft light behind the name.
    QRadialGradient light(QPointF(70, h * 0.2), 140);
    light.setColorAt(0, QColor(255, 255, 255, 60));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), light);
    // A thin bright line along the bottom edge.
    p.fillRect(QRectF(0, h - 2, w, 2), QColor(kGlow.red(), kGlow.green(), kGlow.blue(), 200));

    const int iconSize = h - 10;
    p.drawImage(QPointF(6, 4), icon(iconSize));

    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setItalic(true);
    font.setPixelSize(h * 11 / 20);
    p.setFont(font);
    const QRectF text(iconSize + 14, 0, w, h - 2);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(text.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, "Tapvanix");
    p.setPen(Qt::white);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, "Tapvanix");
    return image;
}

// A blue arrow for moving a list line up (or, mirrored, down).
QImage arrow(bool up) {
    QImage image = canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!up) {
        p.translate(0, 16);
        p.scale(1, -1);
    }
    QPainterPath path;
    path.moveTo(8, 1.5);
    path.lineTo(14.5, 8.5);
    path.lineTo(10.5, 8.5);
    path.lineTo(10.5, 14.5);
    path.lineTo(5.5, 14.5);
    path.lineTo(5.5, 8.5);
    path.lineTo(1.5, 8.5);
    path.closeSubpath();
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, kSea);
    g.setColorAt(1, kDeep);
    p.setPen(QPen(kDeep, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(path);
    return image;
}

bool save(const QImage& image, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool saveThemeIcons(const QDir& theme, const QString& name, const QStringList& sizes) {
    bool ok = !sizes.isEmpty();
    for (const QString& text : sizes) {
        const int size = text.toInt();
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "not an icon size: %s\n", qPrintable(text));
            return false;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!theme.mkpath(folder)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(theme.filePath(folder)));
            return false;
        }
        ok = save(icon(size), QDir(theme.filePath(folder)), qPrintable(name + ".png")) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--theme-icons")) {
        return saveThemeIcons(QDir(args[2]), args[3], args.mid(4)) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        std::fprintf(stderr, "       %s --theme-icons OUTPUT-FOLDER NAME SIZE...\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = save(icon(16), dir, "icon16.png");
    ok = save(icon(32), dir, "icon32.png") && ok;
    ok = save(icon(64), dir, "icon64.png") && ok;
    ok = save(banner(567, 36), dir, "banner.png") && ok;
    ok = save(arrow(true), dir, "arrow_up.png") && ok;
    ok = save(arrow(false), dir, "arrow_down.png") && ok;
    return ok ? 0 : 1;
}

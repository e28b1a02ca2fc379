/*
 * Draws a 16 by 16 picture for an image index and keeps it for later calls. A negative index or
 * 999 gives an empty icon; otherwise the cache is asked first, and on a miss the colour and letter
 * chosen by GlyphFor are painted. The cache is shared by all callers and QPixmap belongs to the
 * GUI thread, so calls have to come from there.
 */
#include "inspector/windows/image_list.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace voriz {

namespace {

struct Glyph {
    QColor color;
    const char* letter;
};

Glyph GlyphFor(int index)
{
    switch (index) {
    case 7: return {QColor(0, 96, 192), "T"};      // table
    case 8: return {QColor(0, 140, 140), "V"};     // view
    case 9: return {QColor(128, 0, 160), "P"};     // stored procedure
    case 12: return {QColor(200, 0, 0), "E"};      // exception
    case 14: return {QColor(160, 100, 0), "R"};    // role
    case 15: return {QColor(0, 128, 0), "C"};      // column
    case 16: return {QColor(96, 96, 96), "I"};     // index
    case 17: return {QColor(140, 70, 0), "F"};     // referential constraint
    case 18: return {QColor(70, 70, 160), "U"};    // unique constraint
    case 19: return {QColor(180, 140, 0), "K"};    // check constraint
    case 20: return {QColor(220, 110, 0), "G"};    // trigger
    case 26: return {QColor(60, 60, 60), "u"};     // user
    case 46: return {QColor(0, 150, 0), "+"};      // grant option
    default: return {QColor(120, 120, 120), "?"};  // any other object
    }
}

} // namespace

QIcon InspectorImage(int index)
{
    if (index < 0 || index == 999)
        return QIcon();
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it != cache.end())
        return *it;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    {
        // The block ends the painter before the icon is made from pm.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const Glyph g = GlyphFor(index);
        p.setBrush(g.color);
        p.setPen(g.color.darker());
        // The half-pixel inset centres the one-pixel outline on pixel middles, 0.5 to 15.5, so it
        // covers whole edge pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(g.letter));
    }
    QIcon icon(pm);
    cache.insert(index, icon);
    return icon;
}

} // namespace voriz

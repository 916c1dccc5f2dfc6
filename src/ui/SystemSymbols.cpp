/*
 * Turns symbol names into single characters of an icon font and finds and registers that font. The
 * two halves are independent: glyph() and names() only read the static table, while fontFamily()
 * builds on fontUrl(), which asks BundledFonts for the file. To draw a symbol, a caller needs both
 * a character from glyph() and the family from fontFamily(), and either may be empty. The table,
 * the URL and the family are each worked out on first use and then kept for the life of the
 * process, so later calls are plain reads.
 */
#include "SystemSymbols.h"

#include "platform/BundledFonts.h"

#include <QFontDatabase>
#include <QHash>

namespace {
// The codes in table() belong to this particular font. Another file here would need every code
// checked against it, because private-use characters have no meaning outside the font that defines
// them.
const QString kFontFile = QStringLiteral("MaterialIcons-Regular.ttf");
// Where the Debian package puts it.
const QString kSystemFolder = QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont");

// A function-local static is built on the first call, and the language makes that initialisation
// run once even if several threads arrive together. It also means a caller in another file's
// static initialiser gets a finished table, whatever order the files are initialised in.
const QHash<QString, char16_t> &table()
{
    // The codes run from 0xe000 to 0xef71, inside Unicode's private use area, so each fits one
    // UTF-16 unit. A code above 0xffff would fit neither the char16_t value nor the single QChar
    // that glyph() builds. Names must be unique, as a repeated key would silently keep the later
    // row. Codes may repeat: "doc", "doc.text" and "doc.text.fill" all give 0xe873, and
    // "gearshape" looks the same as "gearshape.fill". A symbol name therefore cannot be recovered
    // from its glyph.
    static const QHash<QString, char16_t> symbols = {
        {QStringLiteral("xmark"), 0xe5cd},                             // close
        {QStringLiteral("rectangle.portrait.and.arrow.right"), 0xe9ba}, // logout
        {QStringLiteral("trash"), 0xe872},                             // delete
        {QStringLiteral("exclamationmark"), 0xe645},                   // priority_high
        {QStringLiteral("pencil"), 0xe3c9},                            // edit
        {QStringLiteral("info.circle"), 0xe88e},                       // info
        {QStringLiteral("globe"), 0xe894},                             // language
        {QStringLiteral("checkmark"), 0xe5ca},                         // check
        {QStringLiteral("house.fill"), 0xe88a},                        // home
        {QStringLiteral("play.rectangle.fill"), 0xe63a},               // ondemand_video
        {QStringLiteral("tag.fill"), 0xe54e},                          // local_offer
        {QStringLiteral("person.crop.circle.badge.xmark"), 0xe14b},    // block
        {QStringLiteral("text.bubble.fill"), 0xe0d8},                  // textsms
        {QStringLiteral("gearshape.fill"), 0xe8b8},                    // settings
        {QStringLiteral("person.crop.circle.fill"), 0xe853},           // account_circle
        {QStringLiteral("shippingbox.fill"), 0xe558},                  // local_shipping
        {QStringLiteral("network.badge.shield.half.filled"), 0xe32a},  // security
        {QStringLiteral("printer.fill"), 0xe8ad},                      // print
        {QStringLiteral("book"), 0xe865},                              // book
        {QStringLiteral("chevron.left"), 0xe5cb},                      // chevron_left
        {QStringLiteral("chevron.right"), 0xe5cc},                     // chevron_right
        {QStringLiteral("chevron.down"), 0xe5cf},                      // expand_more
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},             // check_circle
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},     // warning
        {QStringLiteral("info.circle.fill"), 0xe88e},                  // info
        {QStringLiteral("arrow.down.app.fill"), 0xe884},               // get_app
        {QStringLiteral("tray"), 0xe156},                              // inbox
        {QStringLiteral("clock"), 0xe8b5},                             // schedule
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},                 // cancel
        {QStringLiteral("stop.circle.fill"), 0xef71},                  // stop_circle
        {QStringLiteral("square.and.arrow.up"), 0xe2c6},               // file_upload
        {QStringLiteral("magnifyingglass"), 0xe8b6},                   // search
        {QStringLiteral("gearshape"), 0xe8b8},                         // settings
        {QStringLiteral("plus"), 0xe145},                              // add
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},            // history
        {QStringLiteral("heart.fill"), 0xe87d},                        // favorite
        {QStringLiteral("exclamationmark.triangle"), 0xe002},          // warning
        {QStringLiteral("video.badge.plus"), 0xe070},                  // video_call
        {QStringLiteral("questionmark.circle"), 0xe8fd},               // help_outline
        {QStringLiteral("video.fill"), 0xe04b},                        // videocam
        {QStringLiteral("minus"), 0xe15b},                             // remove
        // The dashboard and the sorting batch page.
        {QStringLiteral("checkmark.square.fill"), 0xe834},             // check_box
        {QStringLiteral("square"), 0xe835},                            // check_box_outline_blank
        {QStringLiteral("person.2.fill"), 0xe7fb},                     // people
        {QStringLiteral("person.fill"), 0xe7fd},                       // person
        {QStringLiteral("person.crop.circle"), 0xe853},                // account_circle
        {QStringLiteral("banknote.fill"), 0xe227},                     // attach_money
        {QStringLiteral("exclamationmark.shield.fill"), 0xe160},       // report
        {QStringLiteral("doc.text.fill"), 0xe873},                     // description
        {QStringLiteral("chart.bar.xaxis"), 0xe26b},                   // bar_chart
        {QStringLiteral("doc.badge.clock"), 0xe616},                   // event_note
        {QStringLiteral("antenna.radiowaves.left.and.right"), 0xe1e2}, // wifi_tethering
        {QStringLiteral("person.2.badge.gearshape"), 0xe8d3},          // supervisor_account
        {QStringLiteral("music.note"), 0xe405},                        // music_note
        {QStringLiteral("bag.fill"), 0xe54c},                          // local_mall
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe863},       // autorenew
        {QStringLiteral("doc"), 0xe873},                               // description
        {QStringLiteral("doc.text"), 0xe873},                          // description
        {QStringLiteral("circle"), 0xe836},                            // radio_button_unchecked
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                   // refresh
        // The order label editor's library, toolbar and printer card.
        {QStringLiteral("storefront"), 0xe8d1},                        // store
        {QStringLiteral("number.square"), 0xe638},                     // confirmation_number
        {QStringLiteral("person"), 0xe7fd},                            // person
        {QStringLiteral("mappin.and.ellipse"), 0xe55f},                // place
        {QStringLiteral("number"), 0xe242},                            // format_list_numbered
        {QStringLiteral("banknote"), 0xe227},                          // attach_money
        {QStringLiteral("text.bubble"), 0xe0cb},                       // chat_bubble_outline
        {QStringLiteral("note.text"), 0xe0b9},                         // comment
        {QStringLiteral("textformat"), 0xe262},                        // text_fields
        {QStringLiteral("barcode"), 0xe8f3},                           // view_week
        {QStringLiteral("qrcode"), 0xe3ec},                            // grid_on
        {QStringLiteral("tablecells"), 0xe8ef},                        // view_list
        {QStringLiteral("rectangle"), 0xe3c6},                         // crop_square
        {QStringLiteral("line.3.horizontal"), 0xe25d},                 // drag_handle
        {QStringLiteral("square.and.arrow.down"), 0xe161},             // save
        {QStringLiteral("printer"), 0xe8ad},                           // print
        {QStringLiteral("arrow.up"), 0xe5d8},                          // arrow_upward
        {QStringLiteral("arrow.down"), 0xe5db},                        // arrow_downward
        {QStringLiteral("arrow.right"), 0xe5c8},                       // arrow_forward
        {QStringLiteral("nosign"), 0xe14b},                            // block
        {QStringLiteral("minus.circle.fill"), 0xe15c},                 // remove_circle
        {QStringLiteral("ellipsis"), 0xe5d3},                          // more_horiz
        {QStringLiteral("shippingbox"), 0xe149},                       // archive
        // The room adding sheet.
        {QStringLiteral("video.slash"), 0xe04c},                       // videocam_off
        {QStringLiteral("person.crop.rectangle.stack"), 0xe03f},       // recent_actors
        {QStringLiteral("lock.shield"), 0xe32a},                       // security
        {QStringLiteral("flag"), 0xe153},                              // flag
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},       // error
        {QStringLiteral("link"), 0xe157},                              // link
        // The tag editor's element library.
        {QStringLiteral("message"), 0xe0c9},                           // message
        {QStringLiteral("person.text.rectangle"), 0xea67},             // badge
        {QStringLiteral("list.bullet"), 0xe241},                       // format_list_bulleted
        {QStringLiteral("list.number"), 0xe242},                       // format_list_numbered
        {QStringLiteral("character.textbox"), 0xe262},                 // text_fields
        {QStringLiteral("rectangle.split.3x1"), 0xe8ec},               // view_column
        {QStringLiteral("123.rectangle"), 0xe400},                     // looks_one
        {QStringLiteral("circle.dotted"), 0xe836},                     // radio_button_unchecked
        // The settings header.
        {QStringLiteral("video.badge.gearshape"), 0xea75},             // video_settings
        {QStringLiteral("tag"), 0xe54e},                               // local_offer
        {QStringLiteral("arrow.left.arrow.right"), 0xe8d4},            // swap_horiz
    };
    return symbols;
}
} // namespace

// The answer is fixed by the first call, including an empty one: a font installed while the
// application runs is noticed only after a restart. That matches the CONSTANT property, which has
// no change signal to tell QML to read it again.
QUrl SystemSymbols::fontUrl()
{
    static const QUrl url = [] {
        const QString path = BundledFonts::locate(kFontFile, kSystemFolder);
        // fromLocalFile adds the file scheme and escapes characters such as # and % in the path.
        // fontFamily() depends on the scheme, since toLocalFile() gives an empty string for a URL
        // that is not a local file. The empty path is handled apart so that a missing font gives a
        // QUrl for which isEmpty() holds.
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }();
    return url;
}

// Three failures end in the same empty string: no font file, a file Qt cannot load, and a loaded
// file that reports no family. Like the URL, the result is kept after the first call, so a failure
// is not tried again.
QString SystemSymbols::fontFamily()
{
    // Once for the process rather than once per drawn symbol.
    static const QString family = [] {
        const QUrl url = fontUrl();
        if (url.isEmpty())
            return QString();
        const int id = QFontDatabase::addApplicationFont(url.toLocalFile());
        // addApplicationFont returns -1 when it cannot load the file. value(0) gives an empty
        // string for an empty family list, where at(0) would read out of range.
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

// The match is exact and case-sensitive: "trash" gives the one-character string U+E872, while
// "Trash" and "trash.fill" give an empty string. The font is not consulted, so a mapped name
// yields its character even when fontFamily() is empty; a caller has to check the family before
// drawing, or the character falls to some other font.
QString SystemSymbols::glyph(const QString &name)
{
    const auto found = table().constFind(name);
    // The lookup compares iterators instead of using value(name), which would give code 0 for an
    // unknown name and so a string holding one null character, not an empty one. Both calls to
    // table() return the same object, which is what makes the iterators comparable.
    return found == table().constEnd() ? QString() : QString(QChar(*found));
}

// One entry for each name, also where several names share a glyph. QHash keeps no order, so the
// list follows neither the table's rows nor the alphabet; sort it before showing or comparing it.
QStringList SystemSymbols::names() { return table().keys(); }

// Qt's own texts (standard buttons, file dialogs) follow the program's language: Japanese
// under a Japanese locale or when the language setting asks for it.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app/windows/application.h"
#include "ui/translation.h"

using namespace voriz;

namespace {

// The text of a standard button as a message box shows it, without its mnemonic.
QString ButtonText(QMessageBox::StandardButton which)
{
    QMessageBox box;
    box.setStandardButtons(which);
    return box.button(which)->text().remove(QLatin1Char('&'));
}

} // namespace

TEST(QtLanguage, StandardButtonsFollowTheLocaleAndTheSetting)
{
    struct Case {
        const char* name;
        QLocale locale;
        const char* setting;
        bool japanese;
    };
    const Case cases[] = {
        {"Japanese locale", QLocale(QLocale::Japanese, QLocale::Japan), "system", true},
        {"setting ja", QLocale(QLocale::English, QLocale::UnitedStates), "ja", true},
        {"both", QLocale(QLocale::Japanese, QLocale::Japan), "ja", true},
        {"C locale, setting ja", QLocale::c(), "ja", true},
        {"English, follow the locale", QLocale(QLocale::English, QLocale::UnitedStates), "system", false},
        {"German, setting en", QLocale(QLocale::German, QLocale::Germany), "en", false},
        {"Japanese locale, setting en", QLocale(QLocale::Japanese, QLocale::Japan), "en", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WantsJapanese(c.locale, c.setting), c.japanese);
        std::unique_ptr<QTranslator> t = LoadQtTranslation(c.locale, c.setting);
        ASSERT_EQ(t != nullptr, c.japanese) << "qtbase_ja.qm missing from Qt's translations folder";
        if (t)
            QCoreApplication::installTranslator(t.get());
        if (c.japanese) {
            EXPECT_EQ(ButtonText(QMessageBox::Cancel), QString::fromUtf8("キャンセル"));
            EXPECT_EQ(ButtonText(QMessageBox::Yes), QString::fromUtf8("はい(Y)"));
            EXPECT_EQ(ButtonText(QMessageBox::No), QString::fromUtf8("いいえ(N)"));
        } else {
            EXPECT_EQ(ButtonText(QMessageBox::Cancel), "Cancel");
        }
        if (t)
            QCoreApplication::removeTranslator(t.get());
    }
}

TEST(QtLanguage, TheProgramHasAnIconOfItsOwn)
{
    const QIcon icon = ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QPixmap pm = icon.pixmap(48, 48);
    ASSERT_FALSE(pm.isNull());
    // Drawn, not blank: the picture has opaque pixels of more than one colour.
    const QImage img = pm.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            if (qAlpha(img.pixel(x, y)) == 255)
                colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
}

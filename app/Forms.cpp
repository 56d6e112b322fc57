#include "app/Forms.h"

#include "app/Unit1.h"
#include "app/Unit5.h"
#include "browse/Unit6.h"
#include "connect/Unit2.h"
#include "connect/Unit3.h"
#include "connect/Unit4.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QStyle>
#include <QTranslator>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <utility>

using namespace Qt::StringLiterals;

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;
TForm5* Form5 = nullptr;
TForm6* Form6 = nullptr;

// Qt reads and writes every text of its own as UTF-8 whatever the locale, but the ODBC driver
// manager converts the program's text for a driver without wide calls (SQLite's) into the
// locale's character set, and a locale that is not installed leaves only ASCII. The characters
// are therefore UTF-8 in any locale; the rest of the locale stays as the environment set it. It
// runs once the application object has taken the environment's locale, before any connection.
static void useUtf8Characters() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

static void prepareApplication() {
    Q_INIT_RESOURCE(assets);
    useUtf8Characters();

    QApplication::setStyle(u"Fusion"_s);
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setWindowIcon(QIcon(u":/quorlin.png"_s));

    // The windows were designed with Windows fonts; these draw Chinese and Latin alike.
    const QStringList cjkFonts{u"Noto Sans CJK SC"_s, u"WenQuanYi Zen Hei"_s,
                               u"Droid Sans Fallback"_s};
    QFont::insertSubstitutions(u"宋体"_s, cjkFonts);
    QFont::insertSubstitutions(u"MS Sans Serif"_s, cjkFonts);

    // Qt's own buttons and dialogs speak Chinese too; without the file they stay in English.
    auto* qtTexts = new QTranslator(qApp);
    if (qtTexts->load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

// The other windows belong to the main window, so that closing it ends the program even while
// one of them is open, and deleting it deletes them all.
Forms::Forms() {
    prepareApplication();
    Form1 = new TForm1;
    Form2 = new TForm2(*Form1, Form1->Keyring, Form1);
    Form3 = new TForm3(*Form1, Form1->Keyring, Form1);
    Form4 = new TForm4(*Form1, Form1);
    Form5 = new TForm5(Form1);
    Form6 = new TForm6(Form1->Commands, Form1->ADOQuery1, Form1->DataSource1, *Form1, Form1);
    Form1->show();
}

// In the reverse order of creation: the other windows work on the main window's members.
Forms::~Forms() {
    delete std::exchange(Form6, nullptr);
    delete std::exchange(Form5, nullptr);
    delete std::exchange(Form4, nullptr);
    delete std::exchange(Form3, nullptr);
    delete std::exchange(Form2, nullptr);
    delete std::exchange(Form1, nullptr);
}

Forms createForms() {
    return Forms();
}

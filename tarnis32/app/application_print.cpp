/*
 * Keeps the print settings shared by the whole program, namely the page setup record, the header
 * and footer texts and one QPrinter, and runs the two setup dialogs on them. runPageSetup copies
 * the settings into a PageSetupFields, lets a responder or the dialog edit it, and copies the
 * result back on acceptance. The texts and the printer are made on first use, so code reaches them
 * through their getters. Margins are inches in the record but whole thousandths of an inch in the
 * fields.
 */
#include "tarnis32/app/application_print.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <memory>

// The command number links a menu entry to its code: the dialog's menu stores it and
// appendHeaderCode looks it up, so numbers must stay unique. Codes differ by case, as with "$f"
// for the file name and "$F" for the path.
const HeaderCode headerCodes[12] = {
    {265, "Block path", "$H"},
    {272, "Date", "$D"},
    {113, "File name", "$f"},
    {273, "File path", "$F"},
    {269, "Integration method", "$I"},
    {275, "Optimization", "$O"},
    {274, "Page number", "$p"},
    {267, "Range", "$G"},
    {271, "Step size", "$S"},
    {266, "Left justify", "$L"},
    {270, "Center", "$C"},
    {268, "Right justify", "$R"},
};

namespace {

PageSetupRecord record;
bool textsMade = false;
char headerText[PRINT_HEADER_SIZE];
char footerText[PRINT_FOOTER_SIZE];
std::unique_ptr<QPrinter> printer;
PageSetupResponder pageResponder;
PrinterSetupResponder printerResponder;

// Fills in the default texts once. The flag keeps later getter calls from overwriting texts stored
// since, and resetPrintSettings clears it to bring the defaults back.
void makeTexts() {
    if (textsMade) return;
    textsMade = true;
    std::strcpy(headerText, "Tarnis-$F");
    std::strcpy(footerText, "$G; $S; $I; $O$R$p");
}

// Copies at most 255 characters of text into a buffer.
void storeText(char *buffer, const QString &text) {
    // The text is cut twice because characters and bytes differ: 200 two-byte characters pass the
    // first cut but make 400 bytes, which the second shortens. The buffer needs room for
    // PRINT_TEXT_MAX bytes and the final zero.
    QByteArray bytes = text.left(PRINT_TEXT_MAX).toLocal8Bit().left(PRINT_TEXT_MAX);
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = 0;
}

// The dialog the user sees; the fields in, the fields out on OK.
bool showPageSetupDialog(QWidget *parent, PageSetupFields &fields) {
    QDialog dialog(parent);
    dialog.setObjectName("1546");
    dialog.setWindowTitle("Page Setup");
    auto *form = new QFormLayout(&dialog);

    auto *paper = new QComboBox(&dialog);
    for (QPageSize::PageSizeId id :
         {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A5})
        paper->addItem(QPageSize::name(id), int(id));
    // findData gives -1 for a paper that is not in the list; max turns that into 0, so A4 is
    // selected instead of nothing.
    paper->setCurrentIndex(std::max(0, paper->findData(int(fields.page.pageSize().id()))));
    form->addRow("Paper", paper);
    auto *orientation = new QComboBox(&dialog);
    orientation->addItems({"Portrait", "Landscape"});
    orientation->setCurrentIndex(fields.page.orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow("Orientation", orientation);

    QDoubleSpinBox *margins[4];
    const char *names[4] = {"Left", "Right", "Top", "Bottom"};
    // The pointers follow the order of the names and spin boxes, so one loop can load the margins
    // and another can store them; a change of order must be made in both arrays.
    int *values[4] = {&fields.left, &fields.right, &fields.top, &fields.bottom};
    for (int i = 0; i < 4; ++i) {
        margins[i] = new QDoubleSpinBox(&dialog);
        margins[i]->setDecimals(3);
        margins[i]->setRange(0, 20);
        margins[i]->setSuffix(" in");
        margins[i]->setValue(*values[i] * 0.001);
        form->addRow(names[i], margins[i]);
    }

    auto *fit = new QCheckBox("Fit diagrams to page", &dialog);
    auto *tile = new QCheckBox("Tile printed page for large diagrams", &dialog);
    fit->setChecked(fields.fitToPage);
    tile->setChecked(fields.tilePages);
    // Fit and tile exclude each other, though both may be off. Unchecking the other box emits its
    // own toggled signal with false, which does nothing, so the two handlers cannot call each
    // other endlessly.
    QObject::connect(fit, &QCheckBox::toggled, tile, [tile](bool on) {
        if (on) tile->setChecked(false);
    });
    QObject::connect(tile, &QCheckBox::toggled, fit, [fit](bool on) {
        if (on) fit->setChecked(false);
    });
    form->addRow(fit);
    form->addRow(tile);

    auto textRow = [&](const char *label, const QString &text) {
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit(text, &dialog);
        edit->setMaxLength(PRINT_TEXT_MAX);
        auto *codes = new QPushButton(">", &dialog);
        // The pointers are captured by value because the handler runs after textRow has returned,
        // when references to its locals would no longer be valid.
        QObject::connect(codes, &QPushButton::clicked, edit, [edit, codes] {
            QMenu menu("Header codes");
            for (const HeaderCode &code : headerCodes)
                menu.addAction(code.text)->setData(code.command);
            // Closing the menu without a choice gives a null action and leaves the text alone.
            if (QAction *chosen = menu.exec(codes->mapToGlobal(QPoint(0, codes->height()))))
                edit->setText(appendHeaderCode(edit->text(), chosen->data().toInt()));
        });
        row->addWidget(edit);
        row->addWidget(codes);
        form->addRow(label, row);
        return edit;
    };
    QLineEdit *header = textRow("Header", fields.header);
    QLineEdit *footer = textRow("Footer", fields.footer);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog,
                     [&dialog] { showHelp(&dialog, HELP_CONTENTS, 0); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    bool ok = dialog.exec() == QDialog::Accepted;
    // The paper chosen is kept in every case, as the printer settings are.
    fields.page.setPageSize(QPageSize(QPageSize::PageSizeId(paper->currentData().toInt())));
    fields.page.setOrientation(orientation->currentIndex() ? QPageLayout::Landscape
                                                           : QPageLayout::Portrait);
    if (!ok) return false;
    // Adding 0.5 before the cut to int rounds to the nearest thousandth, so a product that lands
    // just under 1250 is still stored as 1250. This works for values from zero up, which the spin
    // box range guarantees.
    for (int i = 0; i < 4; ++i)
        *values[i] = int(margins[i]->value() * 1000 + 0.5);
    fields.fitToPage = fit->isChecked();
    fields.tilePages = tile->isChecked();
    fields.header = header->text();
    fields.footer = footer->text();
    return true;
}

} // namespace

PageSetupRecord &pageSetupRecord() {
    return record;
}

char *getPrintHeaderText() {
    makeTexts();
    return headerText;
}

char *getPrintFooterText() {
    makeTexts();
    return footerText;
}

// The printer is made at the first call, not during static initialisation, since Qt needs its
// application object first. Later calls share it, so a change made by either setup dialog is seen
// by the other.
QPrinter &appPrinter() {
    if (!printer) printer = std::make_unique<QPrinter>();
    return *printer;
}

// The record is assigned in place, so references to it stay valid, while a reference obtained from
// appPrinter is dangling after this call.
void resetPrintSettings() {
    record = PageSetupRecord{};
    textsMade = false;
    printer.reset();
}

// Adds the code at the end of the text, not at the cursor: "Page " with command 274 gives "Page
// $p". An unknown command returns the text with only the length limit applied.
QString appendHeaderCode(const QString &text, int command) {
    for (const HeaderCode &code : headerCodes)
        if (code.command == command)
            return (text.left(PRINT_TEXT_MAX) + QLatin1String(code.code)).left(PRINT_TEXT_MAX);
    return text.left(PRINT_TEXT_MAX);
}

void setPageSetupResponder(PageSetupResponder responder) {
    pageResponder = std::move(responder);
}

void setPrinterSetupResponder(PrinterSetupResponder responder) {
    printerResponder = std::move(responder);
}

void runPrinterSetup(QWidget *parent) {
    QPrinter &settings = appPrinter();
    if (printerResponder) {
        printerResponder(settings);
    } else {
        QPrintDialog dialog(&settings, parent);
        dialog.setWindowTitle("Print Setup");
        dialog.exec();
    }
    // The orientation is read back from the printer whatever the dialog returned, so the record
    // agrees with the printer's layout.
    record.landscape = settings.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
}

void runPageSetup(QWidget *parent) {
    auto profile = openAppProfile();
    QString header = profile->value("Settings/Header").toString();
    QString footer = profile->value("Settings/Footer").toString();
    // Storing through the getter matters: it makes the defaults first, so a later makeTexts cannot
    // overwrite the profile's text. A missing or empty value leaves the current text in place.
    if (!header.isEmpty()) storeText(getPrintHeaderText(), header);
    if (!footer.isEmpty()) storeText(getPrintFooterText(), footer);

    QPrinter &settings = appPrinter();
    PageSetupFields fields;
    // Inches become whole thousandths, rounded: 0.75 gives 750.5 and is cut to 750. The fields are
    // a working copy, so cancelling leaves the record's margins untouched.
    fields.left = int(record.leftMargin * 1000 + 0.5);
    fields.right = int(record.rightMargin * 1000 + 0.5);
    fields.top = int(record.topMargin * 1000 + 0.5);
    fields.bottom = int(record.bottomMargin * 1000 + 0.5);
    fields.page = settings.pageLayout();
    fields.fitToPage = record.fitToPage != 0;
    fields.tilePages = record.tilePages != 0;
    fields.header = QString::fromLocal8Bit(getPrintHeaderText());
    fields.footer = QString::fromLocal8Bit(getPrintFooterText());

    bool ok = pageResponder ? pageResponder(fields) : showPageSetupDialog(parent, fields);
    settings.setPageLayout(fields.page); // the printer settings chosen stay
    if (!ok) return;
    record.fitToPage = fields.fitToPage ? 1 : 0;
    record.tilePages = fields.tilePages ? 1 : 0;
    storeText(getPrintHeaderText(), fields.header);
    storeText(getPrintFooterText(), fields.footer);
    // The profile receives the text read back from the buffer, so it holds the shortened form that
    // is in use, not the longer one typed.
    profile->setValue("Settings/Header", QString::fromLocal8Bit(getPrintHeaderText()));
    profile->setValue("Settings/Footer", QString::fromLocal8Bit(getPrintFooterText()));
    profile->sync();
    // Thousandths go back to inches here, 750 becoming 0.75, to match the unit that the conversion
    // above expects on the next run.
    record.leftMargin = fields.left * 0.001;
    record.rightMargin = fields.right * 0.001;
    record.topMargin = fields.top * 0.001;
    record.bottomMargin = fields.bottom * 0.001;
    QRectF paper = fields.page.fullRect();
    if (paper.width() > paper.height()) record.landscape = 1;
}

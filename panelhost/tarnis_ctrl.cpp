/*
 * Ties a widget to one named variable of the shared pool. Binding is put off until the value is
 * first read or written, and value_ keeps the last known value for when the pool gives none.
 * Painting goes through displayText and getIpcValue, so merely showing a named control binds it.
 */
#include "panelhost/tarnis_ctrl.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

#include "varpool/varpool.h"

namespace {

// Numbers the default names across the process: "IPC var0", then "IPC var1". Numbers of destroyed
// controls are not used again.
std::atomic<int> controlsMade{0};

void showPoolMessage(const char *text, const char *caption) {
    QMessageBox::warning(nullptr, QString::fromUtf8(caption), QString::fromUtf8(text).trimmed());
}

// The module attaches to the pool once, when its first control is made;
// without a pool the control still works on its own value.
void attachPool() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Set before VarlinkInitialize so that the message box is in place for whatever the start
        // reports.
        VarlinkSetMessageFunction(showPoolMessage);
        VarlinkInitialize();
    });
}

} // namespace

CTarnisCtrl::CTarnisCtrl(QWidget *parent) : QWidget(parent) {
    attachPool();
    ipcName_ = QString::asprintf("IPC var%d", controlsMade++);
    // Qt then does not erase the background, so paintEvent must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Does nothing once a slot is held or while the name is empty. As long as the slot is negative,
// each call tries again.
void CTarnisCtrl::bind() {
    if (slotIndex_ < 0 && !ipcName_.isEmpty())
        slotIndex_ = VarlinkAddVar(ipcName_.toUtf8().constData(), value_);
}

double CTarnisCtrl::getIpcValue() {
    bind();
    double v = value_;
    // value_ changes only when the read succeeds. A value fetched this way neither sets modified_
    // nor emits valueChanged.
    if (VarlinkGetVal(slotIndex_, &v)) value_ = v;
    return value_;
}

void CTarnisCtrl::setIpcValue(double v) {
    // Stored before bind, so a variable added there is offered the new value, not the old one.
    value_ = v;
    bind();
    VarlinkSetVal(slotIndex_, value_);
    modified_ = true;
    emit valueChanged(value_);
}

// Adds the repaint that setIpcValue leaves out.
void CTarnisCtrl::setValue(double value) {
    setIpcValue(value);
    update();
}

void CTarnisCtrl::setIpcName(const QString &name) {
    if (name == ipcName_) return;
    // Must come before slotIndex_ is replaced, as the old slot number is lost after that.
    VarlinkDecUseCount(slotIndex_);
    ipcName_ = name;
    slotIndex_ = name.isEmpty() ? -1 : VarlinkAddVar(name.toUtf8().constData(), value_);
    modified_ = true;
    update();
    emit ipcNameChanged(ipcName_);
}

QString CTarnisCtrl::displayText() {
    if (ipcName_.isEmpty()) return QStringLiteral("1:Tarnis IPC Var");
    // Taken before the read, which may bind. The first text of an unbound control therefore ends
    // in @-1; with slot 2 bound, a later one reads "Tarnis::speed = 3.5@2".
    int shownSlot = slotIndex_;
    double v = getIpcValue();
    return QString::asprintf("Tarnis::%s = %g@%d", ipcName_.toUtf8().constData(), v, shownSlot);
}

void CTarnisCtrl::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, displayText());
}

void CTarnisCtrl::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    menu.addAction(tr("Properties..."), this, &CTarnisCtrl::showPropertyPage);
    menu.addAction(tr("About Tarnis IPC Control..."), this, &CTarnisCtrl::AboutBox);
    menu.exec(event->globalPos());
}

QDialog *CTarnisCtrl::makeAboutBox(QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("About Tarnis IPC Control"));
    auto *icon = new QLabel(dialog);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(new QLabel(QStringLiteral("Tarnis IPC Control, Version 1.0"), dialog), 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return dialog;
}

QDialog *CTarnisCtrl::makePropertyPage(QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("General"));
    auto *name = new QLineEdit(ipcName_, dialog);
    name->setObjectName(QStringLiteral("name"));
    // Seventeen digits bring a double back exactly, so the comparison on accept sees a difference
    // only if the user changed the number.
    auto *value = new QLineEdit(QString::number(value_, 'g', 17), dialog);
    value->setObjectName(QStringLiteral("value"));
    value->setValidator(new QDoubleValidator(value));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Value:"), value);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    QObject::connect(dialog, &QDialog::accepted, this, [this, name, value] {
        // The name goes first so that an edited value is written to the new variable. An unedited
        // value is not written by setValue.
        setIpcName(name->text());
        bool ok = false;
        double v = value->text().toDouble(&ok);
        if (ok && v != value_) setValue(v);
    });
    return dialog;
}

void CTarnisCtrl::AboutBox() {
    QDialog *dialog = makeAboutBox(this);
    dialog->exec();
    // Deleted at once; otherwise each opening would leave another child dialog until the control
    // goes.
    delete dialog;
}

void CTarnisCtrl::showPropertyPage() {
    QDialog *dialog = makePropertyPage(this);
    dialog->exec();
    delete dialog;
}

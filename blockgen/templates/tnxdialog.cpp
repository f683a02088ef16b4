// Builds a form for an integer, a floating-point number and a text, and carries the values between
// its edit lines and the public members. The caller sets the members, then exec() copies them into
// the edit lines and runs the dialog. OK reaches accept(), which reads the lines back before
// closing; Cancel closes without touching the members.
$$// The block's own properties dialog (with WANT_DIALOG).
#include "tnxdialog.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CTnxDialog::CTnxDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("$$Root$$ Block Properties"));
    auto *form = new QFormLayout;
    myInt_ = new QLineEdit;
    myInt_->setValidator(new QIntValidator(myInt_));
    myDouble_ = new QLineEdit;
    myDouble_->setValidator(new QDoubleValidator(myDouble_));
    myString_ = new QLineEdit;
    form->addRow(QStringLiteral("my int:"), myInt_);
    form->addRow(QStringLiteral("my double:"), myDouble_);
    form->addRow(QStringLiteral("my string:"), myString_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept() is virtual, so this connection runs the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("TODO: put your controls here")));
    layout->addWidget(buttons);
}

int CTnxDialog::exec() {
    myInt_->setText(QString::number(m_myInt));
    // 17 significant digits bring a double back unchanged: 0.1 is shown as 0.10000000000000001 and
    // reads as 0.1.
    myDouble_->setText(QString::number(m_myDouble, 'g', 17));
    myString_->setText(m_myString);
    return QDialog::exec();
}

void CTnxDialog::accept() {
    m_myInt = myInt_->text().toInt();
    m_myDouble = myDouble_->text().toDouble();
    m_myString = myString_->text();
    QDialog::accept();
}

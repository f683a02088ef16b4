$$// The block's own properties dialog (with WANT_DIALOG).
// The properties dialog of the $$root$$ block.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class CTnxDialog : public QDialog {
  public:
    explicit CTnxDialog(QWidget *parent = nullptr);
    // The fields as the dialog shows them; set before exec(), read after.
    double m_myDouble = 0.0;
    int m_myInt = 0;
    QString m_myString;

    int exec() override;

  private:
    void accept() override;
    QLineEdit *myInt_, *myDouble_, *myString_;
};

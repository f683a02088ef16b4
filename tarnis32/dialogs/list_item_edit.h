// The edit laid over a list item to change it in place. Enter, Tab and a
// loss of focus all end the edit the same way: the focus goes back to the
// owner (the edit's parent), which reads the text then. Enter never reaches
// the dialog's default button and Tab never moves to the next control.
#pragma once

#include <QLineEdit>

class CListItemEdit : public QLineEdit {
  public:
    explicit CListItemEdit(QWidget *parent = nullptr);

  protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    void giveFocusBack();
};

// The IPC control: a widget that shows and sets one variable of the shared
// pool by name, for forms and dashboards of other programs.
#pragma once

#include <QString>
#include <QWidget>

#if defined(PANELHOST_LIBRARY)
#define PANELHOST_API Q_DECL_EXPORT
#else
#define PANELHOST_API Q_DECL_IMPORT
#endif

class QDialog;

class PANELHOST_API CTarnisCtrl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString ipcName READ ipcName WRITE setIpcName NOTIFY ipcNameChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

  public:
    explicit CTarnisCtrl(QWidget *parent = nullptr);

    QString ipcName() const { return ipcName_; }
    // Rebinds to the new name, releasing the old one's use.
    void setIpcName(const QString &name);
    double value() const { return value_; }
    // As setIpcValue.
    void setValue(double value);
    // The pool slot bound, -1 while unbound.
    int slotIndex() const { return slotIndex_; }
    // Changed since the container last saved it.
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    // The text the control shows.
    QString displayText();
    // The dialogs, made for showing (tests and pictures look at them).
    QDialog *makeAboutBox(QWidget *parent);
    QDialog *makePropertyPage(QWidget *parent);

  public slots:
    // Reads the variable from the pool; the last value when that fails.
    double getIpcValue();
    // Stores v and writes it to the pool.
    void setIpcValue(double v);
    void AboutBox();
    // The "General" page: name and value.
    void showPropertyPage();

  signals:
    void ipcNameChanged(const QString &name);
    void valueChanged(double value);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void bind();

    QString ipcName_;
    double value_ = 0;
    int slotIndex_ = -1;
    bool modified_ = false;
};

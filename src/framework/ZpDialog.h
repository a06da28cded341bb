// ZpDialog: the one dialog window of the program: a body (a loaded form or a ready widget) above a row of
// bottom push buttons. Each bottom button carries the value the dialog returns and whether pressing it
// ends the dialog; buttons that end it are left out of the handler binding ("ignoredByInterfaceHandler"),
// the others reach the dialog's handler as onButton with their object name. Escape never closes it.
#pragma once

#include <QDialog>
#include <QList>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QScroller;
class QVBoxLayout;
class ZpInterface;
class ZpInterfaceHandler;

class ZpDialog : public QDialog
{
    Q_OBJECT
public:
    ZpDialog(const QString& title, bool addStretch, bool scrollable, QWidget* parent);
    ZpDialog(const QString& title, QWidget* body, bool addStretch, bool scrollable, QWidget* parent);
    ~ZpDialog() override;

    // Receives the log line of a form that cannot be loaded; may stay null.
    ZpInterface* interface = nullptr;

    // Loads the form (relative to the data folder) and makes it the body. A missing or unreadable form
    // is logged and leaves an empty body, so the dialog still opens with its bottom buttons.
    bool load(const QString& path);
    void setWidget(QWidget* widget);
    QPushButton* addBottomButton(const QString& text, const QString& name, int returnValue, bool shouldReturn);
    void addBottomStretch();
    // The bottom button of that object name becomes the default, every other one not; an unknown name
    // ("none") leaves no default button.
    void setBottomDefaultButton(const QString& name);
    QWidget* getWidget() const { return body; }
    // Load and bind a panel without placing it (kept for dialogs that lay panels out themselves).
    QWidget* addPanel(const QString& path, ZpInterfaceHandler* handler);
    QWidget* addDropPanel(const QString& name, const QString& title, const QString& text, const QString& path,
                          ZpInterfaceHandler* handler);

    QList<QPushButton*> bottomButtons;
    QWidget* body = nullptr;
    QVBoxLayout* bodyLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QScroller* scroller = nullptr;
    bool scrollable = false;
    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* bottomLayout = nullptr;

public slots:
    void slotOnBottomButtonClicked(bool checked);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build(bool addStretch);
    void centreOver(QWidget* parent);
};

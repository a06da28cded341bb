// ZpViewport: the OpenGL view in the middle of the main window. Its first initialisation prepares the
// interface's OpenGL functions and runs the scene's one-time initialisation. This is the start-up subset;
// camera navigation and scene rendering are added by the viewport's own work.
#pragma once

#include <QOpenGLWidget>

class ZpConnection;
class ZpExtensionManager;

class ZpViewport : public QOpenGLWidget
{
    Q_OBJECT
public:
    ZpViewport(QWidget* parent, ZpExtensionManager* extensionManager, ZpConnection* connection);
    ~ZpViewport() override;

    ZpExtensionManager* extensionManager = nullptr;
    ZpConnection* connection = nullptr;

    void showUI(bool show);
    void showLogo(bool show);
    void showStats(bool show);
    void updateCursor();
    // Forgets the pressed button and the navigation mode (nothing to forget until navigation exists).
    void resetMouse() {}

    bool uiShown = true;
    bool logoShown = false;
    bool statsShown = true;

protected:
    void initializeGL() override;
    void paintGL() override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool firstInit = true;
};

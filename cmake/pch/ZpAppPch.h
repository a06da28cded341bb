// Headers that most of the application parses (the kernel set, Qt's widgets and OpenGL 2.0 functions),
// compiled once per build.
#pragma once

#include "ZpKernelPch.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMatrix4x4>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QUndoStack>
#include <QVariant>
#include <QVector3D>
#include <QWidget>

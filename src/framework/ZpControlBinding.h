// ZpControlBinding: the controls of the forms bound to one owner (an interface handler, or the
// interface itself), listed by kind in binding order, with the typed writes by object name, the reads
// into a value store and the control-values file. The owner supplies the connections to its own slots;
// the binding remembers exactly the connections it made, so rebinding drops those and nothing else
// (connections other code made from the controls or from the owner survive).
//
// The lists hold guarded pointers: a form deleted by its dock or dialog leaves no dangling control.
#pragma once

#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector3D>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDial;
class QDoubleSpinBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTextEdit;
class QWidget;
class ZpColorButton;
class ZpFalloffControl;
class ZpProperties;
class ZpVector3DControl;

enum class ZpControlKind
{
    VectorControl,
    FalloffControl,
    Label,
    PushButton,
    ColorButton,
    CheckBox,
    RadioButton,
    SpinBox,
    DoubleSpinBox,
    LineEdit,
    KeySequenceEdit,
    TextEdit,
    PlainTextEdit,
    Dial,
    Slider,
    ComboBox,
};

// One line of a control-values file as read: the value to set, or the reason to pass it over.
struct ZpControlValueLine
{
    QString name;
    QString type;
    QVariant value;           // invalid: the line is skipped
    bool unsupported = false; // a type the file format does not carry
};

class ZpControlBinding
{
public:
    using Connector = std::function<QMetaObject::Connection(ZpControlKind, QWidget*)>;

    struct Options
    {
        bool dialsAreBound = false;    // dials join the bound-controls list
        bool sliderTracking = false;   // sliders report every step of a drag, not only the release
    };

    QList<QPointer<QPushButton>> pushButtons;
    QList<QPointer<QCheckBox>> checkBoxes;
    QList<QPointer<QRadioButton>> radioButtons;
    QList<QPointer<QLineEdit>> lineEdits;
    QList<QPointer<QKeySequenceEdit>> keySequenceEdits;
    QList<QPointer<QLabel>> labels;
    QList<QPointer<QTextEdit>> textEdits;
    QList<QPointer<QPlainTextEdit>> plainTextEdits;
    QList<QPointer<QSpinBox>> spinBoxes;
    QList<QPointer<QDial>> dials;
    QList<QPointer<QSlider>> sliders;
    QList<QPointer<QDoubleSpinBox>> doubleSpinBoxes;
    QList<QPointer<QComboBox>> comboBoxes;
    QList<QPointer<ZpColorButton>> colorButtons;
    QList<QPointer<ZpFalloffControl>> falloffControls;
    QList<QPointer<ZpVector3DControl>> vectorControls;
    // Every control the binding connected, in binding order.
    QList<QPointer<QWidget>> boundControls;

    // Drops the connections of the previous binding, empties the lists and binds every control of
    // every form again, kind by kind in the fixed table order.
    void rebuild(const QList<QWidget*>& forms, const Options& options, const Connector& connect);
    // Drops the connections this binding made.
    void disconnectAll();

    // The forms that still exist, in order.
    static QList<QWidget*> live(const QList<QPointer<QWidget>>& forms);
    // The first descendant (in the toolkit's recursive child order) of the first form that has one
    // with that object name; the forms themselves are not candidates.
    static QWidget* findControl(const QList<QWidget*>& forms, const QString& name);

    static bool shouldIgnore(QWidget* control);
    static bool shouldUndo(QWidget* control);
    static bool shouldSaveToFile(QWidget* control);

    // Writes every control of the name of the kinds that carry the value; true when one matched.
    // Silent writes block each control's signals around the write and put the previous blocking back.
    bool writeInt(const QString& name, int value, bool silent);
    bool writeFloat(const QString& name, float value, bool silent);
    bool writeBool(const QString& name, bool value, bool silent);
    bool writeString(const QString& name, const QString& text, bool silent);
    bool writeColor(const QString& name, const QColor& color, bool silent);
    bool writeVector3D(const QString& name, const QVector3D& v, bool silent);
    bool writeFalloff(const QString& name, const ZpFalloffControlParams& p, bool silent);

    // Stores the value of every readable control (or of those of one name) in the bag.
    void readAll(ZpProperties* bag) const;
    void readNamed(ZpProperties* bag, const QString& name) const;

    void repaintColorButtons();

    // Writes the declaration line and one property line per savable control, replacing the file as a
    // whole; false when it could not be written (the previous file then stays).
    bool saveValues(const QString& path) const;
    // Reads the top-level "property" lines of a control-values file; false when it is missing or
    // cannot be parsed.
    static bool readValuesFile(const QString& path, QList<ZpControlValueLine>& lines);

private:
    void read(ZpProperties* bag, const QString* onlyName) const;
    std::vector<QMetaObject::Connection> connections;
};

import QtQuick

// A text a screen reader reads as it stands, only while it is shown and
// says something. Qt lists a plain Text to none; a heading sets its own role.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: !visible || text.trim().length === 0
}

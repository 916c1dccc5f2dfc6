import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 1512
    height: 1120
    minimumWidth: 1180
    minimumHeight: 760
    visible: true
    title: "Nimbrel"
}

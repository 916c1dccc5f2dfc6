import QtQuick
import QtQuick.Shapes

// The canvas's dashed 5 mm grid: faint grey lines at the given offsets across the whole item.
// One point wide with two-point dashes: the OpenGL scene graph fills a shape's strokes without
// smoothing them, and a stroke thinner than a pixel covered no pixel there, so the grid was lost.
Shape {
    id: grid
    // Offsets in points of the vertical and the horizontal lines.
    property var verticalLines: []
    property var horizontalLines: []
    enabled: false
    ShapePath {
        strokeColor: Qt.rgba(0.5, 0.5, 0.5, 0.16)
        strokeWidth: 1
        strokeStyle: ShapePath.DashLine
        // In stroke widths: two points drawn, three left.
        dashPattern: [2, 3]
        fillColor: "transparent"
        PathMultiline {
            paths: {
                const lines = []
                for (const x of grid.verticalLines)
                    lines.push([Qt.point(x, 0), Qt.point(x, grid.height)])
                for (const y of grid.horizontalLines)
                    lines.push([Qt.point(0, y), Qt.point(grid.width, y)])
                return lines
            }
        }
    }
}

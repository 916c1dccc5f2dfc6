import QtQuick

// The canvas's guide lines every `spacing` points (at least 4), both edges included, drawn as one
// path in one stroke.
Canvas {
    id: grid
    property real spacing: 20
    renderStrategy: Canvas.Immediate
    onSpacingChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const step = Math.max(spacing, 4)
        ctx.beginPath()
        for (let x = 0; x <= width + 1e-6; x += step) {
            ctx.moveTo(x, 0)
            ctx.lineTo(x, height)
        }
        for (let y = 0; y <= height + 1e-6; y += step) {
            ctx.moveTo(0, y)
            ctx.lineTo(width, y)
        }
        ctx.lineWidth = 0.5
        ctx.strokeStyle = Qt.rgba(142 / 255, 142 / 255, 147 / 255, 0.16)
        ctx.stroke()
    }
}

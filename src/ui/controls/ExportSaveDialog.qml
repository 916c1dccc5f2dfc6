import QtQuick
import QtQuick.Dialogs
import Nimbrel

// The save dialog of an export, drawn by Qt Quick in the window that asks, the same on every
// desktop (a desktop's own may drop the proposed name). It opens in the proposed file's folder
// and keeps the proposed name, or the one the merchant typed, in whatever folder they go to. It
// always answers once: `answered` with the path chosen, or with "" when the merchant cancelled;
// an answer that is no local path is passed on as it came, for the export to say why it failed.
FileDialog {
    id: dialog
    signal answered(string path)
    property bool asking: false

    function ask(proposedName, window) {
        asking = true
        // A page is built before it is put in a window: the dialog learns its window now.
        parentWindow = window
        const proposed = keeper.proposedLocation(proposedName)
        currentFolder = proposed.toString().substring(0, proposed.toString().lastIndexOf("/"))
        selectedFile = proposed
        open()
        keeper.keep(window, proposedName)
    }
    function finish(path) {
        if (!asking)
            return
        asking = false
        keeper.stop()
        answered(path)
    }

    readonly property SaveDialogName keeper: SaveDialogName {}
    // While it shows, tool tips and popovers of the page under it give way.
    ModalLayer.shown: visible
    fileMode: FileDialog.SaveFile
    // The app asks before replacing a file, in the merchant's language: the dialog's own English
    // question would come first.
    options: FileDialog.DontUseNativeDialog | FileDialog.DontConfirmOverwrite
    onAccepted: {
        const path = keeper.chosenPath(selectedFile, defaultSuffix)
        finish(path !== "" ? path : selectedFile.toString())
    }
    onRejected: finish("")
}

import QtQuick

// A fixed 200 × 200 picture area. Files are read off the GUI thread by the
// "picture" image provider, which yields nothing for a missing or broken file.
Image {
    width: 200
    height: 200
    sourceSize.width: 400
    sourceSize.height: 400
    fillMode: Image.PreserveAspectFit
    asynchronous: true
    cache: false
    smooth: true
}

// The visit pixel, told the page's path and where its visitor came from. Sets no
// cookie and stores nothing in the browser. Load it from beside the pixel.
(function (d, l) {
  var s = d.currentScript, at = s && s.src ? s.src.replace(/quillant\.js([?#].*)?$/, "")
                                           : "/quillant/";
  new Image().src = at + "quillant-pixel.exe?p=" + encodeURIComponent(l.pathname) +
    "&r=" + encodeURIComponent(d.referrer);
})(document, location);

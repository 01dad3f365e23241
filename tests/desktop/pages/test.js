// Records what reaches the page so the test can read it back.
import { marker } from "./helper.js";

window.received = [];
window.violations = [];
window.__pelkoraEvent = (message) => window.received.push(message);
document.addEventListener("securitypolicyviolation", (e) => window.violations.push(e.effectiveDirective));

// The header's drag handle, as the views do it.
document.addEventListener("pointerdown", (e) => {
  if (e.button === 0 && e.target.closest("[data-drag]")) {
    window.webkit.messageHandlers.pelkoraDrag.postMessage("");
  }
});

window.view = new URLSearchParams(location.search).get("view");
window.testReady = marker === "helper";

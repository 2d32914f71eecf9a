const info = globalThis.velmothGlobalInfo;
const status = document.getElementById("status");
if (status && info && info.version) status.textContent += ` (program ${info.version})`;
const shell = globalThis.__ORVANDEL__;
if (shell) shell.invoke("window_reveal", {}).catch(() => {});

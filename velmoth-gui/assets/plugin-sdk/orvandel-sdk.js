// The script interface of plugin pages. It is put into every HTML page a
// plugin serves and talks to the program only by window messages with the
// parent window, the interface's plugin host. Plain ASCII, one function
// expression, nothing global but window.orvandel.
(function () {
  "use strict";
  if (window.orvandel !== undefined) return;

  var parentWindow = window.parent;
  var pending = new Map();
  var listeners = new Map();
  var commandHandlers = new Map();
  var counter = 0;
  var context = null;
  // The host's random text for this frame, from the first "init"; every
  // call and command answer carries it, so that a document taking over the
  // frame later cannot use what the host granted to this one.
  var frameKey;
  // Calls made before that "init" (a page calling as soon as it loads), sent
  // with the key once it has come: the host answers no call without it.
  var early = [];
  var readyResolve;
  var readyPromise = new Promise(function (resolve) {
    readyResolve = resolve;
  });
  var readySettled = false;

  var style = document.createElement("style");
  style.textContent = [
    ":root{color-scheme:dark}",
    "html,body{margin:0;background:var(--ov-background);color:var(--ov-foreground);" +
      "font:14px/1.5 Inter,\"Segoe UI\",system-ui,sans-serif}",
    "body{padding:16px}",
    "h1,h2,h3{color:var(--ov-heading,var(--ov-foreground));margin:0 0 8px;line-height:1.25}",
    "h1{font-size:20px}",
    "h2{font-size:16px}",
    "h3{font-size:14px}",
    "p{margin:0 0 8px}",
    "small,.muted{color:var(--ov-muted)}",
    "a{color:var(--ov-foreground)}",
    "button{font:inherit;font-size:13px;font-weight:600;cursor:pointer;border-radius:8px;padding:6px 14px;" +
      "border:1px solid var(--ov-border);background:var(--ov-secondary);color:var(--ov-foreground)}",
    "button:hover{filter:brightness(1.15)}",
    "button.primary{background:var(--ov-primary);color:var(--ov-primary-foreground);border-color:var(--ov-primary)}",
    "button:disabled{opacity:.5;cursor:default}",
    "input,textarea,select{font:inherit;font-size:13px;color:var(--ov-foreground);background:var(--ov-input);" +
      "border:1px solid var(--ov-border);border-radius:8px;padding:6px 10px}",
    "input:focus,textarea:focus,select:focus{outline:none;border-color:var(--ov-muted)}",
    ".card{background:var(--ov-card);border:1px solid var(--ov-border);border-radius:12px;padding:14px}",
    ".row{display:flex;gap:8px;align-items:center}",
    ".stack{display:flex;flex-direction:column;gap:8px}",
    "hr{border:0;border-top:1px solid var(--ov-border);margin:12px 0}",
    "::-webkit-scrollbar{width:8px;height:8px}",
    "::-webkit-scrollbar-thumb{background:var(--ov-border);border-radius:4px}"
  ].join("\n");
  (document.head || document.documentElement).appendChild(style);

  function post(message) {
    var envelope = { __orvandel: 1 };
    for (var key in message) {
      if (Object.prototype.hasOwnProperty.call(message, key)) envelope[key] = message[key];
    }
    parentWindow.postMessage(envelope, "*");
  }

  function absent(value) {
    return value === null || value === undefined;
  }

  function call(method, args) {
    counter += 1;
    var id = counter;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      var message = { type: "call", id: id, method: method, args: args || [] };
      if (frameKey === undefined) {
        early.push(message);
        return;
      }
      message.frameKey = frameKey;
      post(message);
    });
  }

  function applyTheme(theme) {
    if (absent(theme) || typeof theme !== "object") return;
    var root = document.documentElement.style;
    Object.keys(theme).forEach(function (key) {
      root.setProperty("--ov-" + key, String(theme[key]));
    });
  }

  function listenersOf(name) {
    return (listeners.get(name) || []).slice();
  }

  function errorText(error) {
    if (error !== null && typeof error === "object" && typeof error.message === "string") return error.message;
    return String(error);
  }

  function runCommand(id, command, commandContext) {
    var handler = commandHandlers.get(command);
    var finish = function (error) {
      var message = { type: "commandDone", id: id };
      if (frameKey !== undefined) message.frameKey = frameKey;
      if (error !== undefined) message.error = error;
      post(message);
    };
    if (handler === undefined) {
      finish("no handler for command \"" + command + "\"");
      return;
    }
    var outcome;
    try {
      outcome = Promise.resolve(handler(commandContext));
    } catch (thrown) {
      finish(errorText(thrown));
      return;
    }
    outcome.then(
      function () {
        finish(undefined);
      },
      function (rejected) {
        finish(errorText(rejected));
      }
    );
  }

  window.addEventListener("message", function (event) {
    if (event.source !== parentWindow) return;
    var data = event.data;
    if (data === null || typeof data !== "object" || data.__orvandel !== 1) return;
    switch (data.type) {
      case "result": {
        var entry = pending.get(data.id);
        if (entry === undefined) return;
        pending.delete(data.id);
        if (typeof data.error === "string" && data.error !== "") entry.reject(new Error(data.error));
        else entry.resolve(data.value);
        return;
      }
      case "init":
        context = absent(data.context) ? {} : data.context;
        if (frameKey === undefined && typeof data.frameKey === "string") {
          frameKey = data.frameKey;
          var waiting = early;
          early = [];
          for (var i = 0; i < waiting.length; i += 1) {
            waiting[i].frameKey = frameKey;
            post(waiting[i]);
          }
        }
        applyTheme(data.theme);
        if (!readySettled) {
          readySettled = true;
          readyResolve(context);
        }
        return;
      case "theme":
        applyTheme(data.theme);
        return;
      case "context":
        context = absent(data.context) ? {} : data.context;
        listenersOf("context-changed").forEach(function (listener) {
          listener(context);
        });
        return;
      case "event":
        listenersOf(data.event).forEach(function (listener) {
          try {
            listener(data.payload);
          } catch (error) {
            console.error(error);
          }
        });
        return;
      case "command": {
        var id = data.id;
        var command = data.command;
        var commandContext = absent(data.context) ? {} : data.context;
        setTimeout(function () {
          runCommand(id, command, commandContext);
        }, 0);
        return;
      }
      default:
        return;
    }
  });

  function group(members) {
    return Object.freeze(members);
  }

  var api = {
    ready: function () {
      return readyPromise;
    },
    get context() {
      return context;
    },
    on: function (name, callback) {
      var list = listeners.get(name);
      if (list === undefined) {
        list = [];
        listeners.set(name, list);
      }
      list.push(callback);
    },
    onCommand: function (id, callback) {
      commandHandlers.set(id, callback);
    },
    notify: function (message, kind) {
      return call("notify", [message, absent(kind) ? "info" : kind]);
    },
    projects: group({
      list: function () {
        return call("projects.list");
      }
    }),
    packages: group({
      list: function (projectPath) {
        return call("packages.list", [projectPath]);
      },
      install: function (projectPath, packages) {
        return call("packages.install", [projectPath, packages]);
      },
      remove: function (projectPath, packageIds) {
        return call("packages.remove", [projectPath, packageIds]);
      }
    }),
    storage: group({
      get: function () {
        return call("storage.get");
      },
      set: function (value) {
        return call("storage.set", [value]);
      }
    }),
    http: group({
      get: function (url) {
        return call("http.get", [url]);
      }
    }),
    files: group({
      pickFolder: function () {
        return call("files.pickFolder");
      },
      folders: function () {
        return call("files.folders");
      },
      forgetFolder: function (folder) {
        return call("files.forgetFolder", [folder]);
      },
      scan: function (root, extensions, maxDepth) {
        return call("files.scan", [root, extensions, absent(maxDepth) ? 6 : maxDepth]);
      },
      reveal: function (path) {
        return call("files.reveal", [path]);
      },
      grep: function (path, pattern, options) {
        return call("files.grep", [path, pattern, absent(options) ? {} : options]);
      },
      openFolder: function (path) {
        return call("files.openFolder", [path]);
      },
      canRead: function (path) {
        return call("files.canRead", [path]);
      }
    }),
    library: group({
      backup: function (path, label) {
        return call("library.backup", [path, label]);
      },
      backups: function (path) {
        return call("library.backups", [path]);
      },
      group: function (path, name) {
        return call("library.group", [path, name]);
      }
    }),
    apps: group({
      findInstalled: function (text) {
        return call("apps.findInstalled", [text]);
      },
      approve: function (exe) {
        return call("apps.approve", [exe]);
      },
      pick: function () {
        return call("apps.pick");
      },
      list: function () {
        return call("apps.list");
      },
      launch: function (exe, args) {
        return call("apps.launch", [exe, absent(args) ? [] : args]);
      }
    }),
    openUrl: function (url) {
      return call("openUrl", [url]);
    }
  };

  Object.defineProperty(window, "orvandel", {
    value: Object.freeze(api),
    writable: false,
    enumerable: true,
    configurable: false
  });

  post({ type: "hello" });
})();

import type { TrovaneHost } from "./plugin-host";

// While a plugin's module is imported, window.__TROVANE__ answers the copy
// of the SDK scoped to that plugin, but only to the plugin's own code: any
// other reader (the host, another plugin's view rendering meanwhile, the
// console) keeps the window's global object.

interface Scope {
  // The address of the file being imported and of the plugin's folder.
  file: string;
  folder: string;
  sdk: TrovaneHost;
}

let scope: Scope | null = null;
let installed: Window | null = null;

const PLACED = /:\d+:\d+\)?\s*$/;

// Whether the code that read the property is the plugin's: the stack's
// second frame, the first being the getter (V8 puts the message line ahead
// of the frames). Null when that frame names no place to tell by.
export function readByPlugin(stack: string, file: string, folder: string): boolean | null {
  const lines = stack.split("\n");
  const frames = lines.length > 0 && !PLACED.test(lines[0] ?? "") ? lines.slice(1) : lines;
  const caller = frames[1];
  if (caller === undefined || !PLACED.test(caller)) return null;
  return caller.includes(file) || (folder !== "" && caller.includes(folder));
}

function install(target: Window): void {
  if (installed === target) return;
  installed = target;
  let global = target.__TROVANE__;
  Object.defineProperty(target, "__TROVANE__", {
    configurable: true,
    get(): TrovaneHost | undefined {
      if (scope === null || global === undefined) return global;
      // Where the stack cannot tell, the plugin being imported is the likely reader.
      return readByPlugin(new Error().stack ?? "", scope.file, scope.folder) === false ? global : scope.sdk;
    },
    set(value: TrovaneHost | undefined) {
      global = value;
    },
  });
}

// Runs `load` with the scoped copy answered to the plugin's code; the copy
// goes when the load settles.
export async function withPluginScope<T>(file: string, folder: string, sdk: TrovaneHost, load: () => Promise<T>, target: Window = window): Promise<T> {
  install(target);
  scope = { file, folder, sdk };
  try {
    return await load();
  } finally {
    scope = null;
  }
}

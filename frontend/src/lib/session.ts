// Window-wide facts the boot settles before any view renders; the store
// client and the logger read them.

let privateSession = false;

export function isPrivateSession(): boolean {
  return privateSession;
}

export function setPrivateSession(value: boolean): void {
  privateSession = value;
}

let mainWindow = true;

export function isMainWindow(): boolean {
  return mainWindow;
}

export function setMainWindow(value: boolean): void {
  mainWindow = value;
}

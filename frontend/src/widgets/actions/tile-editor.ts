// The tile being edited: the form's opening and closing, its request token read once, and saving or removing a tile with its token.
import { useEffect, useRef, useState } from "react";
import { secretDelete, secretGet, secretSet } from "../../commands/config";
import { errorText } from "../../log";
import { freshRecord, invalidTile, needsCredential, type ActionRecord } from "./model";
import { actionsStore } from "./store";

// The edited tile's token as the secrets layer keeps it, or as typed.
export interface Credential {
  actionId: string;
  status: "ready" | "loading" | "error";
  value: string;
  dirty: boolean;
  loaded: boolean;
}

// A token the secrets layer would not write or delete, and the way on without it.
export interface CredentialNotice {
  kind: "save" | "remove";
  label: string;
  error: string;
  proceed: () => void;
}

export interface TileEditor {
  edited: ActionRecord | null;
  isNew: boolean;
  credential: Credential | null;
  setCredential(credential: Credential): void;
  notice: CredentialNotice | null;
  dismissNotice(): void;
  // True until the stored token has been read: saving waits for it.
  blocked: boolean;
  invalid: boolean;
  // Opens the form on a tile, or on a new one for null.
  open(tile: ActionRecord | null): void;
  close(): void;
  replace(tile: ActionRecord): void;
  update(patch: Partial<ActionRecord>): void;
  save(): void;
  remove(tile: ActionRecord): void;
}

export function useTileEditor(privateSession: boolean): TileEditor {
  const [edited, setEdited] = useState<ActionRecord | null>(null);
  const [isNew, setIsNew] = useState(false);
  const [credential, setCredential] = useState<Credential | null>(null);
  const [notice, setNotice] = useState<CredentialNotice | null>(null);
  const reading = useRef<string | null>(null);

  const open = (tile: ActionRecord | null) => {
    setNotice(null);
    if (tile === null) {
      const fresh = freshRecord("url", crypto.randomUUID());
      setEdited(fresh);
      setIsNew(true);
      setCredential({ actionId: fresh.id, status: "ready", value: "", dirty: false, loaded: true });
    } else {
      setEdited(structuredClone(tile));
      setIsNew(false);
      setCredential({ actionId: tile.id, status: "ready", value: "", dirty: false, loaded: privateSession });
    }
  };
  const close = () => {
    setEdited(null);
    setCredential(null);
    setNotice(null);
  };

  // The stored token of the edited request tile, read once per tile.
  useEffect(() => {
    if (!edited || !needsCredential(edited) || privateSession) return;
    const state = credential;
    if (state && state.actionId === edited.id && (state.loaded || state.dirty || state.status === "loading")) return;
    const id = edited.id;
    if (reading.current === id) return;
    reading.current = id;
    setCredential({ actionId: id, status: "loading", value: "", dirty: false, loaded: false });
    secretGet(`actions.${id}`).then(
      (token) => {
        reading.current = null;
        setCredential((current) =>
          current && current.actionId === id && !current.dirty ? { actionId: id, status: "ready", value: token ?? "", dirty: false, loaded: true } : current,
        );
      },
      () => {
        reading.current = null;
        setCredential((current) => (current && current.actionId === id ? { ...current, status: "error", dirty: false, loaded: true } : current));
      },
    );
  }, [edited, credential, privateSession]);

  const blocked =
    edited !== null &&
    needsCredential(edited) &&
    !privateSession &&
    (credential === null || credential.actionId !== edited.id || credential.status === "loading" || !credential.loaded);
  const invalid = edited === null || invalidTile(edited);

  const commit = (tile: ActionRecord) => {
    void actionsStore().mutate((current) => {
      const list = Array.isArray(current.actions) ? current.actions : [];
      const exists = list.some((other) => other.id === tile.id);
      return { ...current, version: 1, actions: exists ? list.map((other) => (other.id === tile.id ? tile : other)) : [...list, tile] };
    });
    close();
  };

  const save = (anyway = false) => {
    if (!edited || invalid || blocked) return;
    const tile = edited;
    const plan = !needsCredential(tile)
      ? "delete"
      : credential?.status === "ready"
        ? credential.value.trim() !== ""
          ? "write"
          : credential.dirty
            ? "delete"
            : "keep"
        : "keep";
    if (privateSession || plan === "keep" || anyway) return commit(tile);
    const call = plan === "write" ? secretSet(`actions.${tile.id}`, credential!.value.trim()) : secretDelete(`actions.${tile.id}`);
    call.then(
      () => commit(tile),
      (error: unknown) => setNotice({ kind: "save", label: tile.label, error: errorText(error), proceed: () => save(true) }),
    );
  };

  const remove = (tile: ActionRecord, anyway = false) => {
    const drop = () => {
      void actionsStore().mutate((current) => ({
        ...current,
        actions: (Array.isArray(current.actions) ? current.actions : []).filter((other) => other.id !== tile.id),
      }));
      if (edited?.id === tile.id) close();
      setNotice(null);
    };
    if (privateSession || anyway) return drop();
    secretDelete(`actions.${tile.id}`).then(drop, (error: unknown) =>
      setNotice({ kind: "remove", label: tile.label, error: errorText(error), proceed: () => remove(tile, true) }),
    );
  };

  return {
    edited,
    isNew,
    credential,
    setCredential,
    notice,
    dismissNotice: () => setNotice(null),
    blocked,
    invalid,
    open,
    close,
    replace: setEdited,
    update: (patch) => setEdited((current) => (current ? { ...current, ...patch } : current)),
    save: () => save(),
    remove: (tile) => remove(tile),
  };
}

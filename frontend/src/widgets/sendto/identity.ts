// The device's name and the pairing code: where each comes from, and how an edit of either is kept.
import { useEffect, useState } from "react";
import { lanDefaultName, lanPairingCode, lanSetPairingCode } from "../../commands/lan";
import type { Lifetime } from "./lifetime";
import { cryptoRandom, customName, editedName, errorOf, generateCode, type Translate } from "./model";
import { copySecret } from "./secret-copy";
import { sendToStore } from "./store";

export interface Identity {
  storeReady: boolean;
  // The user's own name, else the back end's default.
  deviceName: string;
  // The name field: the edit under way, else the name.
  nameField: string;
  editName(value: string): void;
  commitName(): void;
  // The pairing code as the secrets layer keeps it; null until it answered.
  code: string | null;
  codeField: string;
  editCode(value: string): void;
  commitCode(): void;
  codeShown: boolean;
  toggleCodeShown(): void;
  codeCopied: boolean;
  copyCode(): void;
  newCode(): void;
  codeError: string | null;
}

export function useIdentity({ mounted, later }: Lifetime, t: Translate): Identity {
  const stored = sendToStore.use();
  const storeReady = sendToStore.ready();
  // The name field while it is being edited.
  const [nameEdit, setNameEdit] = useState<string | null>(null);
  const [code, setCode] = useState<string | null>(null);
  const [codeField, setCodeField] = useState("");
  const [codeShown, setCodeShown] = useState(false);
  const [codeCopied, setCodeCopied] = useState(false);
  const [codeError, setCodeError] = useState<string | null>(null);

  const own = storeReady ? customName(stored.deviceName, stored.deviceNameCustomized) : null;
  const [defaultName, setDefaultName] = useState("");
  const deviceName = own ?? defaultName;
  useEffect(() => {
    if (!storeReady || own !== null) return;
    let live = true;
    lanDefaultName().then(
      (name) => {
        if (!live) return;
        setDefaultName(name);
        if (name !== sendToStore.get().deviceName) void sendToStore.set({ deviceName: name });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [storeReady, own]);

  // The pairing code, from the secrets layer (one is made the first time).
  useEffect(() => {
    let live = true;
    lanPairingCode().then(
      (kept) => {
        if (!live) return;
        setCode(kept);
        setCodeField(kept);
      },
      (error) => {
        if (!live) return;
        setCodeError(errorOf(error));
        setCode("");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const keepCode = (next: string) => {
    setCode(next);
    setCodeField(next);
    setCodeError(null);
    lanSetPairingCode(next).then(
      () => undefined,
      () => {
        if (mounted.current) setCodeError(t("sendto.codeSaveFailed"));
      },
    );
  };

  const commitName = () => {
    const name = editedName(nameEdit ?? deviceName, deviceName);
    setNameEdit(null);
    if (name !== null) void sendToStore.set({ deviceName: name, deviceNameCustomized: true });
  };

  const commitCode = () => {
    const trimmed = codeField.trim();
    setCodeField(trimmed);
    if (code !== null && trimmed !== code) keepCode(trimmed);
  };

  const copyCode = () => {
    if (code === null || code === "") return;
    copySecret(code).then(
      () => {
        if (!mounted.current) return;
        setCodeCopied(true);
        later(1_500, () => setCodeCopied(false));
      },
      () => undefined,
    );
  };

  return {
    storeReady,
    deviceName,
    nameField: nameEdit ?? deviceName,
    editName: setNameEdit,
    commitName,
    code,
    codeField,
    editCode: setCodeField,
    commitCode,
    codeShown,
    toggleCodeShown: () => setCodeShown((shown) => !shown),
    codeCopied,
    copyCode,
    newCode: () => keepCode(generateCode(cryptoRandom)),
    codeError,
  };
}

// The attachment at hand: a file from the agent action, a drop or the picker, or a pasted image.
import { useEffect, useRef, useState, type ClipboardEvent as ReactClipboardEvent, type RefObject } from "react";
import { fileInfo, pickFile } from "../../commands/files";
import { onDragDropEvent } from "../../host/drag-drop";
import type { Lifetime } from "./lifetime";
import { attachmentFor, DEFAULT_IMAGE_NAME, errorOf, type Attachment, type Translate } from "./model";
import { ATTACH_EVENT, takePendingAttachment } from "./pending";

export interface Attaching {
  attachment: Attachment | null;
  error: string | null;
  pick(): void;
  remove(): void;
  onPaste(event: ReactClipboardEvent<HTMLElement>): void;
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

// A file dropped on a peer's row is attached and handed to `dropped` with that peer's id.
export function useAttachment({ mounted }: Lifetime, t: Translate, dropped: RefObject<(peerId: string, content: Attachment) => void>): Attaching {
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [error, setError] = useState<string | null>(null);

  // Answers the attachment made, or null when the path cannot be attached.
  const attachPath = (path: string): Promise<Attachment | null> => {
    setError(null);
    return fileInfo(path, false).then(
      (info) => {
        if (!mounted.current) return null;
        const result = attachmentFor(path, info, t);
        if ("error" in result) {
          setError(result.error);
          return null;
        }
        setAttachment(result);
        return result;
      },
      (failure: unknown) => {
        if (mounted.current) setError(errorOf(failure));
        return null;
      },
    );
  };
  const attachRef = useRef(attachPath);
  attachRef.current = attachPath;

  // Paths from the agent action, a drop on the window or the picker.
  useEffect(() => {
    const pending = takePendingAttachment();
    if (pending !== null) void Promise.resolve().then(() => attachRef.current(pending));
    const onAttach = (event: Event) => {
      const path = (event as CustomEvent<unknown>).detail;
      takePendingAttachment();
      if (typeof path === "string" && path !== "") attachRef.current(path);
    };
    window.addEventListener(ATTACH_EVENT, onAttach);
    const stopDrops = onDragDropEvent((event) => {
      const first = event.type === "drop" ? event.paths[0] : undefined;
      if (first === undefined || event.type !== "drop") return;
      const ratio = window.devicePixelRatio || 1;
      const target = document.elementFromPoint(event.position.x / ratio, event.position.y / ratio);
      const peerId = target?.closest<HTMLElement>("[data-peer-id]")?.dataset.peerId;
      void attachRef.current(first).then((attached) => {
        if (attached !== null && peerId !== undefined) dropped.current(peerId, attached);
      });
    });
    return () => {
      window.removeEventListener(ATTACH_EVENT, onAttach);
      stopDrops();
    };
  }, [dropped]);

  const pick = () => {
    setError(null);
    pickFile(null).then(
      (path) => {
        if (path !== null && mounted.current) attachPath(path);
      },
      (failure: unknown) => {
        if (mounted.current) setError(errorOf(failure));
      },
    );
  };

  const onPaste = (event: ReactClipboardEvent<HTMLElement>) => {
    const items = [...(event.clipboardData?.items ?? [])];
    const image = items.find((item) => item.type.startsWith("image/"));
    const file = image?.getAsFile() ?? null;
    if (file === null) return;
    event.preventDefault();
    readDataUrl(file).then(
      (dataUrl) => {
        if (mounted.current) setAttachment({ kind: "image", dataUrl, filename: file.name !== "" ? file.name : DEFAULT_IMAGE_NAME });
      },
      () => undefined,
    );
  };

  return { attachment, error, pick, remove: () => setAttachment(null), onPaste };
}

import { GripVertical } from "../../../ui/lucide";
import { useRef, useState, type DragEvent, type ReactElement } from "react";

// Drag-to-reorder rows: a row's handle starts the drag, and dropping on
// another row of the same group moves the dragged one beside it.

export interface Reorder {
  handle: (id: string, label: string, title: string) => ReactElement;
  row: (id: string) => {
    onDragOver: (event: DragEvent) => void;
    onDrop: (event: DragEvent) => void;
    "data-drop-over"?: "true";
  };
}

export function useReorder(group: string, onDrop: (id: string, over: string) => void): Reorder {
  const dragged = useRef<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const mine = (event: DragEvent) => event.dataTransfer.types.includes(`application/x-trovane-${group}`) || dragged.current !== null;
  return {
    handle: (id, label, title) => (
      <span
        className="settings-drag"
        role="button"
        aria-label={label}
        title={title}
        data-drag-handle={id}
        draggable
        onDragStart={(event) => {
          dragged.current = id;
          event.dataTransfer.effectAllowed = "move";
          event.dataTransfer.setData(`application/x-trovane-${group}`, id);
          event.dataTransfer.setData("text/plain", id);
        }}
        onDragEnd={() => {
          dragged.current = null;
          setOver(null);
        }}
      >
        <GripVertical size={14} aria-hidden="true" />
      </span>
    ),
    row: (id) => ({
      onDragOver: (event) => {
        if (!mine(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        if (over !== id) setOver(id);
      },
      onDrop: (event) => {
        if (!mine(event)) return;
        event.preventDefault();
        const id2 = dragged.current ?? event.dataTransfer.getData(`application/x-trovane-${group}`);
        dragged.current = null;
        setOver(null);
        if (id2 && id2 !== id) onDrop(id2, id);
      },
      ...(over === id ? { "data-drop-over": "true" as const } : {}),
    }),
  };
}

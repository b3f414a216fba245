import { useEffect, useRef, useState } from "react";
import { onDragDropEvent } from "../host/drag-drop";

// While the view is mounted, files dragged over the window raise the flag it
// returns, and a drop hands their paths to `onDrop`.
export function useFileDrop(onDrop: (paths: string[]) => void): boolean {
  const [dropping, setDropping] = useState(false);
  const latest = useRef(onDrop);
  latest.current = onDrop;
  useEffect(
    () =>
      onDragDropEvent((event) => {
        if (event.type === "enter" || event.type === "over") setDropping(true);
        else if (event.type === "leave") setDropping(false);
        else {
          setDropping(false);
          latest.current(event.paths);
        }
      }),
    [],
  );
  return dropping;
}

import { lazy } from "react";

// The context menu is drawn only once a menu opens, so its code is a chunk of its own.
export const ContextMenu = lazy(() => import("./ContextMenu").then((unit) => ({ default: unit.ContextMenu })));

import { useEffect } from "react";
import { onStoreSetAside } from "../store";
import { announce } from "./toast";

// Tells the user, in the popover's toast, of each damaged store file set
// aside in this run. Mounted after the ToastHost, whose effect runs first.
export function StoreSetAsideNotice() {
  useEffect(() => onStoreSetAside((path) => announce((t) => ({ message: t("app.storeSetAsideToast", { path }) }))), []);
  return null;
}

import { Suspense } from "react";
import { lazyPart } from "../../widgets/lazy-service";
import { RuntimeErrorBanner } from "../CrashViews";
import { StoreSetAsideNotice } from "../set-aside-notice";
import { ToastHost } from "../toast";
import { UpdateBanner } from "../updater/UpdateViews";

// Calendar files: the dialog draws nothing until a file is handed over, so
// its code arrives after the shell's first frame.
const IcsImport = lazyPart(() => import("../ics/IcsImport").then((unit) => unit.default));

// What the panel shows under its body: the update and runtime-error banners,
// the toast, the calendar import dialog and the set-aside store notice.
export function PanelNotices({ desktop }: { desktop: boolean }) {
  return (
    <>
      {desktop && <UpdateBanner />}
      <RuntimeErrorBanner />
      <ToastHost />
      {desktop && (
        <Suspense fallback={null}>
          <IcsImport />
        </Suspense>
      )}
      <StoreSetAsideNotice />
    </>
  );
}

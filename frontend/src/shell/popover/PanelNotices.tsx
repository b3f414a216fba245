import { lazy, Suspense } from "react";
import { RuntimeErrorBanner } from "../CrashViews";
import { StoreSetAsideNotice } from "../set-aside-notice";
import { ToastHost } from "../toast";
import { UpdateBanner } from "../updater/UpdateViews";

// Calendar files: the dialog's code arrives with the shell's first frame.
const IcsImport = lazy(() => import("../ics/IcsImport"));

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

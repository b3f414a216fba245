// The card of the attachment at hand: its thumbnail or file icon, name, size and remove button.
import { File, X } from "../../ui/lucide";
import { formatSize, ICON, type Attachment, type Translate } from "./model";

export function AttachmentCard({ t, attachment, onRemove }: { t: Translate; attachment: Attachment; onRemove(): void }) {
  return (
    <div className="st-attachment" data-attachment={attachment.kind}>
      {attachment.kind === "image" ? <img className="st-thumb-small" src={attachment.dataUrl} alt="" /> : <File size={16} aria-hidden="true" />}
      <span className="st-ellipsis st-grow">{attachment.filename}</span>
      {attachment.kind === "file" && <span className="st-muted">{formatSize(attachment.size)}</span>}
      <button
        type="button"
        className="st-icon-button"
        data-action="remove-attachment"
        title={t("sendto.removeAttachment")}
        aria-label={t("sendto.removeAttachment")}
        onClick={onRemove}
      >
        <X size={ICON} aria-hidden="true" />
      </button>
    </div>
  );
}

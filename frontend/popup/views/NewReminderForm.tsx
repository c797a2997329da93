import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { BackButton } from "../ui/BackButton";
import { ViewHeader } from "../ui/ViewHeader";

/** The form for a custom reminder. So far only its header. */
export function NewReminderForm({ onClose }: { onClose: () => void }) {
  useSignals();
  return <ViewHeader title={text("newReminder")} left={<BackButton onClick={onClose} />} />;
}

import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { BackButton } from "../ui/BackButton";
import { ViewHeader } from "../ui/ViewHeader";

/** The interval, the language and quitting. So far only its header. */
export function SettingsView({ onBack }: { onBack: () => void }) {
  useSignals();
  return <ViewHeader title={text("settings")} left={<BackButton onClick={onBack} />} />;
}

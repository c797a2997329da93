import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { BackButton } from "../ui/BackButton";
import { ViewHeader } from "../ui/ViewHeader";

/** Completions today, over the last seven days and in total. So far only its header. */
export function StatsView({ onBack }: { onBack: () => void }) {
  useSignals();
  return <ViewHeader title={text("tabStats")} left={<BackButton onClick={onBack} />} />;
}

import { useState } from 'react';
import type { TriggerToast } from '../../components/overlays';
import type { LogicRow } from '../../data/localDatabase';
import { isJsonObject } from '../../data/records';
import { requestUploadModel } from '../../data/serviceClient';
import { serviceMessage } from './marketRules';
import { MARKET_UNREACHABLE, NETWORK_ERROR, SUBMITTED, SUBMITTED_DESC, UPLOAD_FAILED, UPLOAD_REFUSED } from './texts';

// Publishing a local logic for the service's review. The marks of
// submitted logics live in memory only: the Lab never asks how a review
// ended, and a logic may be submitted again once the Lab was left.
export function usePublish({ token, triggerToast }: { token: string; triggerToast: TriggerToast }) {
  const [isPublishOpen, setIsPublishOpen] = useState(false);
  const [publishTarget, setPublishTarget] = useState<LogicRow | null>(null);
  const [publishDescription, setPublishDescription] = useState('');
  const [isPublishing, setIsPublishing] = useState(false);
  const [submittedIds, setSubmittedIds] = useState<ReadonlySet<number>>(() => new Set());

  const openPublish = (logic: LogicRow) => {
    setPublishTarget(logic);
    setPublishDescription('');
    setIsPublishOpen(true);
  };

  // The target and description of the moment of the press; a submission
  // still running when the dialog is closed finishes with its toast.
  const submitPublish = async () => {
    const target = publishTarget;
    if (!target) return;
    setIsPublishing(true);
    try {
      const answer = await requestUploadModel(token, target.name, publishDescription, target.json_rules);
      if (!isJsonObject(answer)) throw new Error('not an object');
      if (answer.success) {
        setSubmittedIds((ids) => new Set(ids).add(target.id));
        setIsPublishOpen(false);
        triggerToast('success', SUBMITTED, SUBMITTED_DESC);
      } else {
        triggerToast('error', UPLOAD_FAILED, serviceMessage(answer) ?? UPLOAD_REFUSED);
      }
    } catch {
      triggerToast('error', NETWORK_ERROR, MARKET_UNREACHABLE);
    } finally {
      setIsPublishing(false);
    }
  };

  return {
    isPublishOpen,
    publishTarget,
    publishDescription,
    isPublishing,
    submittedIds,
    openPublish,
    closePublish: () => setIsPublishOpen(false),
    setPublishDescription,
    submitPublish,
  };
}
